// The console texts the tool must write, as readable UTF-8. Tests turn
// them into the expected bytes with sjis(); nothing here is taken from the
// tool's own table, so a wrong byte there shows up as a failure.
#pragma once

#include <string_view>

namespace expected_text {

inline constexpr std::string_view banner = "tessalune\n\n";
inline constexpr std::string_view name_prompt = "処理するファイル名を入力してください：";
inline constexpr std::string_view cannot_open_file = "ファイルをオープンできません\n";
inline constexpr std::string_view cannot_open_work_file = "buf.tempをオープンできません\n";
inline constexpr std::string_view menu_heading = "\n何を行いますか？\n";
inline constexpr std::string_view menu_line_1 = "1.改行コードを検出し、改行タグを出力する\n";
inline constexpr std::string_view menu_line_2 = "2.ファイルの先頭にDOCTYPE宣言を加える\n";
inline constexpr std::string_view menu_line_3 =
    "3.<head>を検出し、その直後にエンコードを指定する文字列を出力する\n";
inline constexpr std::string_view menu_line_4 = "4.ダブルクォーテーション付加\n";
inline constexpr std::string_view cannot_remove_work_file = "\n'buf.temp'が削除できませんでした\n";
inline constexpr std::string_view quit_question = "終了しますか？(y/n)";
inline constexpr std::string_view cannot_read_file = "ファイルを読み込めません\n";
inline constexpr std::string_view cannot_write_work_file = "buf.tempに書き込めません\n";
inline constexpr std::string_view cannot_write_file =
    "ファイルに書き込めません。処理結果はbuf.tempに残してあります\n";
inline constexpr std::string_view cannot_keep_result =
    "ファイルに書き込めません。ファイルは不完全かもしれません。処理結果を残せませんでした\n";

} // namespace expected_text
