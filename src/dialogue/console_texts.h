// Every text the dialogue writes to the console, as the Shift_JIS bytes
// that are written; the comment above each shows the text, and below it
// what it means in English.
#pragma once

#include "stream/console.h"

#include <string_view>

enum class text_id {
    banner,
    name_prompt,
    cannot_open_file,
    cannot_open_work_file,
    menu_heading,
    menu_line_1,
    menu_line_2,
    menu_line_3,
    menu_line_4,
    cannot_remove_work_file,
    quit_question,
    cannot_read_file,
    cannot_write_work_file,
    cannot_write_file,
    cannot_keep_result,
};

struct console_text {
    text_id id;
    std::string_view bytes;
};

// clang-format off
inline constexpr console_text console_texts[] = {
    // the tool's name and a blank line
    {text_id::banner, "tessalune\n\n"},
    // 処理するファイル名を入力してください： (no line end)
    //   Please enter the name of the file to process:
    {text_id::name_prompt,
     "\x8F\x88\x97\x9D\x82\xB7\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x96\xBC\x82\xF0\x93\xFC\x97\xCD"
     "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "F"},
    // ファイルをオープンできません
    //   Cannot open the file
    {text_id::cannot_open_file,
     "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"},
    // buf.tempをオープンできません
    //   Cannot open buf.temp
    {text_id::cannot_open_work_file,
     "buf.temp\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"},
    // 何を行いますか？
    //   What shall be done?
    {text_id::menu_heading,
     "\n\x89\xBD\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x82\xA9\x81H\n"},
    // 1.改行コードを検出し、改行タグを出力する
    //   1. Detect line ends and write line-break tags
    {text_id::menu_line_1,
     "1.\x89\xFC\x8Ds\x83R\x81[\x83h\x82\xF0\x8C\x9F\x8Fo\x82\xB5\x81" "A\x89\xFC\x8Ds\x83^\x83O"
     "\x82\xF0\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"},
    // 2.ファイルの先頭にDOCTYPE宣言を加える
    //   2. Add a DOCTYPE declaration at the top of the file
    {text_id::menu_line_2,
     "2.\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x90\xE6\x93\xAA\x82\xC9" "DOCTYPE\x90\xE9\x8C\xBE\x82\xF0"
     "\x89\xC1\x82\xA6\x82\xE9\n"},
    // 3.<head>を検出し、その直後にエンコードを指定する文字列を出力する
    //   3. Detect the head tag and right after it write the string that declares the encoding
    {text_id::menu_line_3,
     "3.<head>\x82\xF0\x8C\x9F\x8Fo\x82\xB5\x81" "A\x82\xBB\x82\xCC\x92\xBC\x8C\xE3\x82\xC9\x83G"
     "\x83\x93\x83R\x81[\x83h\x82\xF0\x8Ew\x92\xE8\x82\xB7\x82\xE9\x95\xB6\x8E\x9A\x97\xF1\x82\xF0"
     "\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"},
    // 4.ダブルクォーテーション付加
    //   4. Add double quotes
    {text_id::menu_line_4,
     "4.\x83_\x83u\x83\x8B\x83N\x83H\x81[\x83" "e\x81[\x83V\x83\x87\x83\x93\x95t\x89\xC1\n"},
    // 'buf.temp'が削除できませんでした (after a blank line)
    //   Removing 'buf.temp' failed
    {text_id::cannot_remove_work_file,
     "\n'buf.temp'\x82\xAA\x8D\xED\x8F\x9C\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
     "\x82\xBD\n"},
    // 終了しますか？(y/n) (no line end)
    //   Quit? (y/n)
    {text_id::quit_question,
     "\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/n)"},
    // ファイルを読み込めません
    //   Cannot read the file
    {text_id::cannot_read_file,
     "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n"},
    // buf.tempに書き込めません
    //   Cannot write buf.temp
    {text_id::cannot_write_work_file,
     "buf.temp\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n"},
    // ファイルに書き込めません。処理結果はbuf.tempに残してあります
    //   Cannot write the file. The result is kept in buf.temp
    {text_id::cannot_write_file,
     "\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x8F\x88\x97\x9D\x8C\x8B\x89\xCA\x82\xCD" "buf.temp\x82\xC9\x8E" "c\x82\xB5\x82\xC4\x82\xA0"
     "\x82\xE8\x82\xDC\x82\xB7\n"},
    // ファイルに書き込めません。ファイルは不完全かもしれません。処理結果を残せませんでした
    //   Cannot write the file. The file may be incomplete. The result could not be kept
    {text_id::cannot_keep_result,
     "\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x95s\x8A\xAE\x91S\x82\xA9\x82\xE0\x82\xB5\x82\xEA\x82\xDC"
     "\x82\xB9\x82\xF1\x81" "B\x8F\x88\x97\x9D\x8C\x8B\x89\xCA\x82\xF0\x8E" "c\x82\xB9\x82\xDC\x82\xB9"
     "\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n"},
};
// clang-format on

constexpr std::string_view console_text_bytes(text_id id)
{
    return console_texts[static_cast<int>(id)].bytes;
}

constexpr bool console_texts_in_order()
{
    int i = 0;
    for (const console_text& t : console_texts)
        if (static_cast<int>(t.id) != i++)
            return false;
    return true;
}
static_assert(console_texts_in_order(), "console_texts rows must follow text_id");

// Writes the text to the console.
inline void say(text_id id)
{
    write_console_text(console_output(), console_text_bytes(id));
}
