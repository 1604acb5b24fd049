#pragma once
// Reading INI text as a test sees it: the lines of one section of a written file.
#include <QByteArray>
#include <QList>

namespace testenv {
// The lines of one section ("[name]" header left out), CR LF or LF breaks, empty
// lines skipped.
QList<QByteArray> SectionLines(const QByteArray &bytes, const QByteArray &section);
}
