#!/usr/bin/env python3
"""Writes a benchmark page of old-style HTML of a given size.

usage: make_page.py [--short] SIZE_MIB OUTPUT

The page is a run of small documents of the kind the tool is meant for:
upper- and lower-case tags, unquoted and quoted attribute values, tables,
comments, a "<head>" section per document, Shift_JIS text, and lines ending
in CR LF or in LF alone. A few dozen varied blocks are built once from a
seeded generator and then repeated in a seeded order, so a 256 MiB page
takes a second or two and every run writes the same bytes.

With --short the page is one of short lines instead: 24 to 36 bytes each,
a tag starting every 8 to 12 bytes, half of the tags with one unquoted
value, half of the lines ending in CR LF; where the quoting filter and
the line ends cost the most per byte.
"""

import random
import sys

SENTENCES = [
    "本日は晴天なり。",
    "当店のホームページへようこそ。",
    "新着情報はこちらをご覧ください。",
    "営業時間は午前十時から午後七時までです。",
    "ご意見・ご感想をお待ちしております。",
    "このページはリンクフリーです。",
    "最終更新日：平成十二年四月一日",
    "商品の詳細は下の表をご参照ください。",
    "送料は全国一律五百円です。",
    "掲示板に書き込む前に注意事項をお読みください。",
    "表示がおかしい場合はブラウザを更新してください。",
    "アクセスカウンター：あなたは１２３４５人目のお客様です。",
    "東京都千代田区丸の内一丁目",
    "お問い合わせはメールでお願いします。",
    "ソフトウェアの説明書を読んでから始めてください。",
]

WORDS = ["トップ", "日記", "掲示板", "リンク", "プロフィール", "写真館", "予定表",
         "価格", "数量", "備考", "品名", "会社概要", "ダウンロード", "能力表"]

COLORS = ["#ffffff", "#000080", "red", "#cccccc", "navy", "#FFFFCC", "green"]


def sjis(text):
    return text.encode("shift_jis")


def sentence(rng, most=None):
    # Cut before encoding, so no Shift_JIS pair is split.
    return sjis("".join(rng.choice(SENTENCES) for _ in range(rng.randint(1, 3)))[:most])


def head(rng):
    tag = rng.choice([b"<head>", b"<head>", b"<head>", b"<HEAD>"])
    lines = [tag,
             b"<title>" + sjis(rng.choice(WORDS)) + b" - " + sentence(rng, 20) + b"</title>"]
    if rng.random() < 0.5:
        lines.append(b'<meta name="keywords" content="' + sjis(rng.choice(WORDS)) + b'">')
    if rng.random() < 0.4:
        lines.append(b"<style type=text/css><!-- body { margin: 0 } td { font-size: 10pt } --></style>")
    if rng.random() < 0.3:
        lines.append(b"<script language=JavaScript><!--\nfunction go(u) { location.href=u; }\n// --></script>")
    lines.append(tag.replace(b"<", b"</"))
    return lines


def table(rng):
    lines = [b"<TABLE border=1 cellpadding=%d cellspacing=0 width=\"%d%%\" bgcolor=%s>"
             % (rng.randint(0, 4), rng.choice([80, 90, 100]), rng.choice(COLORS).encode())]
    lines.append(b"<TR>" + b"".join(b"<TH align=center>" + sjis(rng.choice(WORDS)) + b"</TH>"
                                    for _ in range(rng.randint(2, 5))) + b"</TR>")
    for _ in range(rng.randint(3, 12)):
        cells = []
        for _ in range(rng.randint(2, 5)):
            if rng.random() < 0.3:
                cells.append(b"<td align=right width=%d>%d</td>"
                             % (rng.randint(20, 200), rng.randint(1, 99999)))
            elif rng.random() < 0.5:
                cells.append(b'<td valign="top"><font color=%s size=-1>' % rng.choice(COLORS).encode()
                             + sentence(rng) + b"</font></td>")
            else:
                cells.append(b"<td>" + sjis(rng.choice(WORDS)) + b"</td>")
        lines.append(b"<tr>" + b"".join(cells) + b"</tr>")
    lines.append(b"</TABLE>")
    return lines


def body_line(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return b"<p>" + sentence(rng) + b"<br>"
    if kind == 1:
        return (b"<a href=page%d.html target=_top>" % rng.randint(1, 500)
                + sjis(rng.choice(WORDS)) + b"</a> | ")
    if kind == 2:
        return (b'<img src="img/photo%03d.gif" width=%d height=%d border=0 alt="'
                % (rng.randint(1, 999), rng.randint(16, 640), rng.randint(16, 480))
                + sjis(rng.choice(WORDS)) + b'">')
    if kind == 3:
        return b"<!-- " + sjis(rng.choice(WORDS)) + b" update=%d -->" % rng.randint(1995, 2003)
    if kind == 4:
        return b"<FONT SIZE=+1 COLOR=%s><B>" % rng.choice(COLORS).encode() + sentence(rng) + b"</B></FONT>"
    if kind == 5:
        return b"<hr size=1 noshade>"
    if kind == 6:
        return (b"<form action=/cgi-bin/bbs.cgi method=post><input type=text name=msg size=40 value=\""
                + sjis(rng.choice(WORDS)) + b"\"><input type=submit value=send></form>")
    return sentence(rng)


def document(rng):
    lines = [b"<HTML>"] if rng.random() < 0.5 else [b"<html lang=ja>"]
    lines += head(rng)
    lines.append(b"<BODY bgcolor=%s text=#000000 link=blue vlink=purple>" % rng.choice(COLORS).encode())
    lines.append(b"<CENTER><H1>" + sjis(rng.choice(WORDS)) + b"</H1></CENTER>")
    for _ in range(rng.randint(2, 5)):
        lines += [body_line(rng) for _ in range(rng.randint(3, 15))]
        if rng.random() < 0.6:
            lines += table(rng)
    lines += [b"<address>" + sentence(rng) + b"</address>", b"</BODY>", b"</HTML>"]
    return lines


def join_lines(rng, lines):
    # Mostly one line-end style per block, as files saved by one editor
    # are; some blocks mix them, as files edited by several people do.
    style = rng.choice(["crlf", "crlf", "lf", "mixed"])
    out = bytearray()
    for line in lines:
        crlf = style == "crlf" or (style == "mixed" and rng.random() < 0.5)
        out += line.replace(b"\n", b"\r\n" if crlf else b"\n")
        out += b"\r\n" if crlf else b"\n"
    return bytes(out)


def build_blocks(rng, count):
    return [join_lines(rng, document(rng)) for _ in range(count)]


SHORT_NAMES = [b"b", b"i", b"a", b"td", b"font", b"p"]
SHORT_ATTRIBUTES = [b"x", b"w", b"href", b"size"]


def short_tag(rng):
    name = rng.choice(SHORT_NAMES)
    if rng.random() < 0.5:
        return b"<%s %s=%d>" % (name, rng.choice(SHORT_ATTRIBUTES), rng.randint(1, 99))
    return (b"</%s>" if rng.random() < 0.5 else b"<%s>") % name


def short_text(rng, length):
    # Shift_JIS pairs and ASCII, never a pair cut in two.
    text = b""
    while len(text) < length:
        pair = sjis(rng.choice(WORDS))[:2]
        text += pair if rng.random() < 0.5 and len(text) + 2 <= length else b"a "[rng.randrange(2):][:1]
    return text


# A line of 24 to 36 bytes, a tag beginning every 8 to 12 bytes; each
# tag's gap to the next is filled with text, and so is what is left of
# the line where no whole tag fits.
def short_line(rng):
    length = rng.randint(24, 36)
    line = b""
    while True:
        tag = short_tag(rng)
        gap = max(rng.randint(8, 12), len(tag))
        if len(line) + len(tag) > length:
            return line + short_text(rng, length - len(line))
        line += tag + short_text(rng, min(gap, length - len(line)) - len(tag))


def short_block(rng):
    out = bytearray()
    for _ in range(256):
        out += short_line(rng) + (b"\r\n" if rng.random() < 0.5 else b"\n")
    return bytes(out)


def write_page(size, path, short=False):
    rng = random.Random(1999)
    blocks = [short_block(rng) for _ in range(64)] if short else build_blocks(rng, 64)
    written = 0
    with open(path, "wb") as f:
        pending = []
        while written < size:
            block = blocks[rng.randrange(len(blocks))]
            block = block[: size - written]
            pending.append(block)
            written += len(block)
            if len(pending) >= 256:
                f.write(b"".join(pending))
                pending = []
        f.write(b"".join(pending))


def main():
    args = sys.argv[1:]
    short = args[:1] == ["--short"]
    if short:
        args = args[1:]
    if len(args) != 2:
        sys.exit("usage: make_page.py [--short] SIZE_MIB OUTPUT")
    write_page(int(float(args[0]) * 1024 * 1024), args[1], short)


if __name__ == "__main__":
    main()
