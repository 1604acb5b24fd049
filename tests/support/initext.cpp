/*
 * Splits the bytes on LF, drops a trailing CR, and collects the non-empty lines after the exact
 * header of the wanted section, up to the next header.
 */
#include "support/initext.h"

namespace testenv {
QList<QByteArray> SectionLines(const QByteArray &bytes, const QByteArray &section)
{
  QList<QByteArray> out;
  bool inside = false;
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    if (line.startsWith('[')) {
      inside = line == '[' + section + ']';
      continue;
    }
    if (inside && !line.isEmpty())
      out << line;
  }
  return out;
}
} // namespace testenv
