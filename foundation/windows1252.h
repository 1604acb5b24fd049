#pragma once
// Windows-1252, the 8-bit code page of the sync file on every platform (the
// server receives it so from the Windows devices).
#include <QByteArray>
#include <QString>

// Bytes 0x80..0x9F carry the euro sign, the curly quotes, the dashes and so on;
// the five bytes the code page leaves unassigned map to the C1 control of the
// same number, as Windows does. Every other byte is the Latin-1 character.
QString DecodeWindows1252(const QByteArray &bytes);
// Characters outside the code page (and every character beyond the basic
// multilingual plane) become "?", one per character.
QByteArray EncodeWindows1252(const QString &text);
