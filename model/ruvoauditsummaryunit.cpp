// The audit summary: one session rendered as a one-page HTML text for the main
// window's browser. The page is assembled from fixed mark-up fragments in a set
// order; session texts (names, comment, notes, scratch pads) are HTML-escaped
// before they go in, everything else is inserted as it is.
// The page is one long chain of concatenations: with the string builder each
// chain is measured and copied once instead of through a temporary per "+".
#define QT_USE_QSTRINGBUILDER
#include "model/ruvoauditsummaryunit.h"

#include <cmath>
#include <exception>
#include <mutex>
#include "foundation/datetimeunit.h"
#include "foundation/elapsedtimeunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"

namespace {

// Border widths shared by each black header cell of the compliance table; the cells add their own
// colours.
const QString kBorderStyle =
    QStringLiteral("border-left-width: 1px; border-right-width: 1px; border-top-width: 1px; ");

// Session texts are escaped so that a note such as "temp < 38" stays visible.
QString Html(const QString &text) { return text.toHtmlEscaped(); }

// Round to the nearest integer, a half going to the even neighbour. A share
// such as 23 of 40 is exactly 57.5 % but arrives as 57.49999999999999 after the
// division, so a fraction within a hair of one half counts as the half.
qint64 RoundHalfEven(double value)
{
  // NaN and infinities round to 0, so the page never shows them as numbers.
  if (!std::isfinite(value)) return 0;
  const double lower = std::floor(value);
  const double diff = value - lower;
  double r = lower;
  // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, which is
  // odd) gives -2; 57.49999999999999 sits within 1e-9 of the half above 57 and gives 58.
  if (std::fabs(diff - 0.5) <= 1e-9) {
    r = (std::fmod(lower, 2.0) == 0.0) ? lower : lower + 1;
  } else if (diff > 0.5) {
    r = lower + 1;
  }
  // Values beyond what qint64 can hold, about 9.22e18, give 0 instead of an overflowing cast.
  if (r >= 9.2e18 || r <= -9.2e18) return 0;
  return static_cast<qint64>(r);
}

QString RoundedText(double value) { return QString::number(RoundHalfEven(value)); }

// The moment catalogue is read by position; a missing entry counts as an empty abbreviation.
QString MomentAbbreviation(const TAuditObj &obj, int k)
{
  const auto &moments = obj.MomentList();
  // k is 1-based; positions past the catalogue's end, or a null entry, give the empty
  // abbreviation, which later marks that moment's column as empty.
  if (k < 1 || k > static_cast<int>(moments.size()) || !moments[k - 1]) return QString();
  return moments[k - 1]->Abbreviation();
}

// The letter that tells providers of one type apart, as shown after the type's name.
QString LetterText(const TAuditObj &obj, qint32 value)
{
  // The stored letter has two forms: in single observation mode it is an offset 0..23 added to
  // 'A', giving 'A'..'X'; otherwise it is the character code itself, 65..88 for 'A'..'X'. Any
  // other value shows no letter.
  if (obj.SingleObservationMode()) {
    if (value >= 0 && value <= 23) return QString(QChar(u'A' + value));
  } else if (value >= 65 && value <= 88) {
    return QString(QChar(static_cast<char16_t>(value)));
  }
  return QString();
}

QString ProviderLabel(const TAuditObj &obj, int page, int item)
{
  try {
    // The cell's HCP type is a provider index looked up in the type catalogue; a cell whose index
    // matches no type gets no label.
    const THCPTypeObj *type = obj.FindHCPTypeByProviderIndex(obj.GetHCPType(page, item));
    if (!type) return QString();
    const QString letter = LetterText(obj, obj.GetHCPLetter(page, item));
    if (letter.isEmpty()) return Html(type->HCPName());
    return Html(type->HCPName()) + QStringLiteral(" ") + letter;
  } catch (...) {
    return QString();
  }
}

// Rows for one cell's text: one row per line, the provider label on the first.
void AppendTextRows(QString &out, const TAuditObj &obj, int page, int item, const QString &text)
{
  if (text.isEmpty()) return;
  const QStringList lines = SplitTextLines(text);
  if (lines.isEmpty()) return;
  const QString label = ProviderLabel(obj, page, item);
  // A note of three lines gives three rows: the first carries the provider label, the other two an
  // empty label column.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out += QStringLiteral("\t<tr>");
    if (i == 0)
      out += QStringLiteral("\t  <td width=\"200\"><font face=\"Arial\" size=\"2\" color=\"#808080\">") + label +
             QStringLiteral("</font></td>");
    else
      out += QStringLiteral("\t  <td width=\"200\"><font face=\"Arial\" size=\"2\" color=\"#808080\"><font></td>");
    // Each line is escaped on its own, after the split.
    out += QStringLiteral("\t  <td><font face=\"Arial\" size=\"2\" color=\"#808080\">") + Html(lines.at(i)) +
           QStringLiteral("</font></td>");
    out += QStringLiteral("\t</tr>");
  }
}

// Spacer row with the same 63% split as the header's two halves.
void AppendSpacerRow(QString &out)
{
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td width=\"63%\">&nbsp;</td>");
  out += QStringLiteral("\t\t<td>&nbsp;</td>");
  out += QStringLiteral("\t</tr>");
}

// Two cells of one header row: a grey label followed by " :", then the value, which callers pass
// already escaped where it is session text.
void AppendLeftRow(QString &out, const QString &label, const QString &value)
{
  out += QStringLiteral("\t\t\t\t<td width=\"141\" height=\"18\">");
  out += QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#808080\">&nbsp;") + label +
         QStringLiteral(" :</font></td>");
  out += QStringLiteral("\t\t\t\t<td height=\"18\"><font face=\"Arial\" size=\"2\">") + value +
         QStringLiteral("</font></td>");
}

// Closes one row of a header half and opens the next; the caller closes the last row itself.
const QString kRowBreak = QStringLiteral("\t\t\t</tr>\t\t\t<tr>");

// The cell group of one moment (or the total) in a type row.
QString CellGroup(const ComplianceSubRecord &sub)
{
  // Five cells per group: a spacer, the percentage, a spacer, "Pass of total" and a thin cell;
  // kEmptyGroup spans the same five, so empty moment columns stay aligned. For 3 passes of 4 at 75
  // the group shows "75 %" and "3 of 4".
  return QStringLiteral("<td align=\"right\" width=\"10\" bgcolor=\"#FFFFFF\">&nbsp;</td>") +
         QStringLiteral("<td align=\"right\" width=\"70\"><font face=\"Arial\" size=\"1\">") + PercentText(sub) +
         QStringLiteral("</font></td>") + QStringLiteral("<td align=\"right\" width=\"3\">&nbsp;</td>") +
         QStringLiteral("<td align=\"right\" width=\"60\"><font face=\"Arial\" size=\"1\">") +
         QString::number(sub.Pass) + QStringLiteral(" of ") + QString::number(sub.total) +
         QStringLiteral("&nbsp;</font></td>") + QStringLiteral("<td align=\"left\" width=\"1\"></td>");
}

const QString kEmptyGroup = QStringLiteral("\t\t\t\t<td colspan=\"5\">\t\t\t\t</td>");

// k 1..4 picks M1..M4; any other value, 5 included, gives M5.
const ComplianceSubRecord &MomentRecord(const TComplianceObj &c, int k)
{
  switch (k) {
  case 1: return c.M1;
  case 2: return c.M2;
  case 3: return c.M3;
  case 4: return c.M4;
  default: return c.M5;
  }
}

// Session duration: from the start of the session to the last register entry.
QString DurationCell(const TAuditObj &obj)
{
  const auto &register_ = obj.Transactions();
  // With no register entry there is no end time, and the cell holds the literal text
  // "<SESSIONDURATION>" instead of a duration.
  if (register_.empty() || !register_.back()) return QStringLiteral("\t\t\t\t<SESSIONDURATION>");
  // The span is the TDateTime difference between the last entry's time and the session start,
  // turned into text by ElapsedTimeText.
  const TDateTime span = register_.back()->Time() - obj.StartTime();
  return QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\">") + ElapsedTimeText(span, true) +
         QStringLiteral("</font>");
}

}  // namespace

QString PercentText(const ComplianceSubRecord &sub)
{
  // No observations gives "---" instead of a percentage; otherwise the rounded share and " %",
  // e.g. 57.5 rounds to 58 and shows "58 %".
  if (sub.total == 0) return QStringLiteral("---");
  return RoundedText(sub.Percentage) + QStringLiteral(" %");
}

QString StripeAttribute(int n, const QString &colour)
{
  // Odd stripe numbers get the background attribute and even ones nothing, so rows 1, 3, 5 are
  // shaded.
  if (n % 2 != 0) return QStringLiteral("bgcolor=\"") + colour + QStringLiteral("\"");
  return QString();
}

QString BuildHCPTypeRows(TAuditObj *AuditObj)
{
  if (!AuditObj) return QString();
  // The lock is recursive, so BuildAuditSummary can call this while it already holds the same lock
  // on the same thread; it stays held for the whole loop over the catalogue.
  std::lock_guard<std::recursive_mutex> guard(AuditObj->Lock());
  QString out;
  int n = 0;
  for (const auto &type : AuditObj->HCPTypeList()) {
    if (!type) continue;
    const TComplianceObj s = AuditObj->GetCompliance(type->ProviderIndex());
    // Types with no counted observation are left out, which is what the page's foot note states.
    if (s.total.total <= 0) continue;
    // n counts shown rows only, so skipped types do not break the shading pattern.
    ++n;
    out += QStringLiteral("<tr ") + StripeAttribute(n, QStringLiteral("#F7F7F7")) +
           QStringLiteral("><td height=\"18\"><font face=\"Arial\" size=\"2\"><b>") + Html(type->HCPName()) +
           QStringLiteral("</b></font></td>");
    // Only moments 1..4 get their figures here; where a moment has no abbreviation, its five cells
    // stay empty to match the header.
    for (int k = 1; k <= 4; ++k) {
      if (!MomentAbbreviation(*AuditObj, k).isEmpty())
        out += CellGroup(MomentRecord(s, k));
      else
        out += kEmptyGroup;
    }
    // The fifth moment's column is always five empty cells in these rows, whatever the header
    // shows for it.
    out += QStringLiteral("<td align=\"right\"></td><td align=\"right\"></td><td align=\"right\"></td>"
                          "<td align=\"right\"></td><td align=\"left\"></td>");
    // The type's total comes last.
    out += CellGroup(s.total);
    out += QStringLiteral("</tr>");
  }
  return out;
}

QString BuildScratchPadRows(TAuditObj *AuditObj)
{
  if (!AuditObj) return QString();
  std::lock_guard<std::recursive_mutex> guard(AuditObj->Lock());
  QString out;
  // Scratch pads are read at items 1, 5, 9 and 13 of each page, every fourth item, so 40 cells in
  // all.
  for (int page = 1; page <= kPages; ++page)
    for (int item = 1; item <= kItems; item += 4)
      AppendTextRows(out, *AuditObj, page, item, AuditObj->GetScratchPadNote(page, item));
  return out;
}

QString BuildObservationNoteRows(TAuditObj *AuditObj)
{
  if (!AuditObj) return QString();
  std::lock_guard<std::recursive_mutex> guard(AuditObj->Lock());
  QString out;
  // Notes are read for all 160 cells, page by page.
  for (int page = 1; page <= kPages; ++page)
    for (int item = 1; item <= kItems; ++item)
      AppendTextRows(out, *AuditObj, page, item, AuditObj->GetNotes(page, item));
  return out;
}

QString BuildNotesBlock(TAuditObj *AuditObj)
{
  if (!AuditObj) return QString();
  std::lock_guard<std::recursive_mutex> guard(AuditObj->Lock());
  // A five-pixel row spanning both columns, placed between sections.
  const QString gap = QStringLiteral("\t<tr height=\"5\">\t  <td colspan=\"2\"></td>\t</tr>");
  QString out;
  out += QStringLiteral("<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">");
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t  <td colspan=\"2\" style=\"border-left-width: 1px; border-right-width: 1px; "
                        "border-top-width: 1px; border-bottom: 1px solid #C0C0C0\"><b><font face=\"Arial\" "
                        "size=\"2\">Comments and Observation Notes</font></b></td>");
  out += QStringLiteral("\t</tr>");
  out += gap;
  const QString comment = AuditObj->Comment();
  // The session comment row and its gap appear only when there is a comment.
  if (!comment.isEmpty()) {
    out += QStringLiteral("\t<tr>");
    out += QStringLiteral("\t  <td colspan=\"2\"><font face=\"Arial\" size=\"2\" color=\"#808080\">") +
           Html(comment) + QStringLiteral("</font></td>");
    out += QStringLiteral("\t</tr>");
    out += gap;
  }
  // All scratch pads come before all observation notes, each in page and item order.
  out += BuildScratchPadRows(AuditObj);
  out += BuildObservationNoteRows(AuditObj);
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t  <td colspan=\"2\">&nbsp;</td>");
  out += QStringLiteral("\t</tr>");
  out += QStringLiteral("</table>");
  return out;
}

QString BuildAuditSummary(TAuditObj *AuditObj)
{
  // A null session gives an empty page, as each builder here does.
  if (!AuditObj) return QString();
  std::lock_guard<std::recursive_mutex> guard(AuditObj->Lock());
  // -1 is passed instead of a provider index; the totals it returns fill the Compliance, Active
  // and Complete Observations figures of the header.
  const TComplianceObj c = AuditObj->GetCompliance(-1);
  // The name the session was saved under (a final save may have moved it to a
  // free instance suffix); a session never named shows its default name.
  const QString sessionName = Html(AuditObj->Filename().isEmpty() ? AuditObj->SessionName() : AuditObj->Filename());

  QString out;
  // Room for 16384 characters up front, so a page up to that size needs no reallocation while it
  // grows.
  out.reserve(16384);

  // 1. the frame
  out += QStringLiteral("<div align=\"center\">");
  out += QStringLiteral("<table border=\"0\" width=\"100%\" id=\"table2\" cellspacing=\"0\" cellpadding=\"0\">");
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td width=\"5\">&nbsp;</td>");
  out += QStringLiteral("\t\t<td>");
  out += QStringLiteral("<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" id=\"table6\">");

  // 2.-3. spacer, title, spacer
  AppendSpacerRow(out);
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td colspan=\"3\">&nbsp;<font face=\"Arial\" size=\"2\"><b>Audit Summary for ") +
         sessionName + QStringLiteral("</b></font></td>");
  out += QStringLiteral("\t</tr>");
  AppendSpacerRow(out);

  // 4. header, left half
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td width=\"63%\">");
  out += QStringLiteral("\t\t<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" id=\"table9\">");
  out += QStringLiteral("\t\t\t<tr>");
  AppendLeftRow(out, QStringLiteral("Facility"), Html(AuditObj->GetFacilityName()));
  out += kRowBreak;
  AppendLeftRow(out, QStringLiteral("Patient Care Area"), Html(AuditObj->GetPatientCareAreaName()));
  out += kRowBreak;
  AppendLeftRow(out, QStringLiteral("Session Name"), sessionName);
  out += kRowBreak;
  out += QStringLiteral("\t\t\t\t<td width=\"141\" height=\"18\"><font face=\"Arial\" size=\"2\" "
                        "color=\"#808080\">&nbsp;Observer :</font></td>");
  out += QStringLiteral("\t\t\t\t<td height=\"18\"><font face=\"Arial\" size=\"2\"><font face=\"Arial\" size=\"2\">") +
         Html(AuditObj->GetAuditorName(AuditObj->Auditor())) + QStringLiteral("</font></td>");
  out += kRowBreak;
  // The date of Date with the time of day of Time.
  const TDateTime when = DateOf(AuditObj->Date()) + TimeOf(AuditObj->Time());
  AppendLeftRow(out, QStringLiteral("Date"), FormatDateTime(QStringLiteral("ddd mmm dd, yyyy hh:mm:ss"), when));
  out += QStringLiteral("\t\t\t</tr>");
  out += QStringLiteral("\t\t</table>");
  out += QStringLiteral("\t\t</td>");

  // 5. header, right half
  const QString totalCount = QString::number(c.total.total);
  out += QStringLiteral("\t\t<td valign=\"bottom\">");
  out += QStringLiteral("\t\t<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" id=\"table10\">");
  out += QStringLiteral("\t\t\t<tr>");
  out += QStringLiteral("\t\t\t\t<td width=\"157\" height=\"18\" align=\"left\">");
  out += QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#808080\">&nbsp;Compliance :</font></td>");
  // Unlike PercentText, this shows the rounded percentage even when no observation was counted,
  // and with no space before the sign.
  out += QStringLiteral("\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">") +
         RoundedText(c.total.Percentage) + QStringLiteral("%</font></td>");
  out += kRowBreak;
  out += QStringLiteral("\t\t\t\t<td width=\"157\" height=\"18\" align=\"left\"><font face=\"Arial\" size=\"2\" "
                        "color=\"#808080\">&nbsp;Active :");
  out += QStringLiteral("\t\t\t\t</font></td>");
  out += QStringLiteral("\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">") + totalCount +
         QStringLiteral("</td>");
  out += kRowBreak;
  out += QStringLiteral("\t\t\t\t<td width=\"157\" height=\"18\" align=\"left\">");
  out += QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#808080\">&nbsp;Complete Observations :");
  out += QStringLiteral("\t\t\t\t</font></td>");
  out += QStringLiteral("\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">") + totalCount +
         QStringLiteral("</td>");
  out += kRowBreak;
  out += QStringLiteral("\t\t\t\t<td width=\"157\" height=\"18\" align=\"left\">");
  out += QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#808080\">&nbsp;Duration :");
  out += QStringLiteral("\t\t\t\t</font></td>");
  out += QStringLiteral("\t\t\t\t<td height=\"18\" align=\"right\">");
  out += DurationCell(*AuditObj);
  out += QStringLiteral("\t\t\t\t</td>");
  out += QStringLiteral("\t\t\t</tr>");
  out += QStringLiteral("\t\t\t</table>");
  out += QStringLiteral("\t\t</td>");
  out += QStringLiteral("\t</tr>");

  // 6. a thin row
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td width=\"63%\" height=\"5\"></td>");
  out += QStringLiteral("\t\t<td height=\"5\">");
  out += QStringLiteral("\t\t</td>");
  out += QStringLiteral("\t</tr>");

  // 7. the compliance table
  out += QStringLiteral("\t<tr>");
  out += QStringLiteral("\t\t<td width=\"100%\" height=\"23\" colspan=\"2\">");
  out += QStringLiteral("\t\t\t<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" id=\"table8\">");
  out += QStringLiteral("\t\t\t\t<tr>");
  out += QStringLiteral("\t\t\t\t\t<td style=\"") + kBorderStyle + QStringLiteral("\" bgcolor=\"#000000\">");
  out += QStringLiteral("\t\t\t\t\t<p align=\"left\">");
  out += QStringLiteral("\t   \t                        <font face=\"Arial\" size=\"2\" color=\"#FFFFFF\">");
  out += QStringLiteral("\t\t\t\t\t&nbsp;HCP</font>");
  // Header cells for moments 1..5; a moment without an abbreviation becomes the five-cell empty
  // group, the same one the type rows use, so the columns line up.
  for (int k = 1; k <= 5; ++k) {
    const QString abbreviation = MomentAbbreviation(*AuditObj, k);
    if (abbreviation.isEmpty()) {
      out += kEmptyGroup;
      continue;
    }
    // The fifth moment differs only in leading whitespace, not in its cells.
    const QString indent = (k < 5) ? QStringLiteral("\t\t\t\t\t") : QStringLiteral("\t\t\t\t");
    out += (k < 5) ? QStringLiteral("\t\t\t\t\t<td align=\"left\" width=\"10\">")
                   : QStringLiteral("\t\t  \t<td align=\"left\" width=\"10\">");
    out += indent + QStringLiteral("<td style=\"") + kBorderStyle +
           QStringLiteral("\" align=\"left\" bgcolor=\"#000000\" colspan=\"4\">");
    out += indent + QStringLiteral("<font face=\"Arial\" size=\"2\" color=\"#FFFFFF\">") + abbreviation +
           QStringLiteral("</font>");
    out += indent + QStringLiteral("</td>");
  }
  // The Total header closes the header row.
  out += QStringLiteral("\t\t\t\t\t<td align=\"left\" width=\"10\">");
  out += QStringLiteral("       <td style=\"") + kBorderStyle +
         QStringLiteral("\" align=\"left\" bgcolor=\"#000000\" colspan=\"4\">");
  out += QStringLiteral("\t\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#FFFFFF\">Total&nbsp; </font></td>");
  out += QStringLiteral("\t\t\t\t</tr>");
  // A five-pixel gap row spanning 30 columns, placed before the type rows.
  out += QStringLiteral("\t\t\t\t<tr><td colspan=\"30\" height=\"5\"></td></tr>");
  out += BuildHCPTypeRows(AuditObj);
  out += QStringLiteral("\t\t\t\t<tr>");
  out += QStringLiteral("\t\t\t\t\t<td colspan=\"30\">&nbsp;</td>");
  out += QStringLiteral("\t\t\t\t</tr>");
  out += QStringLiteral("\t\t\t\t</table>");

  // 8. comments and notes
  out += BuildNotesBlock(AuditObj);
  out += QStringLiteral("\t\t</td>");
  out += QStringLiteral("\t</tr>");
  out += QStringLiteral("\t</table>");

  // 9. foot note
  out += QStringLiteral("\t\t\t\t<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">");
  out += QStringLiteral("\t\t\t\t\t<tr>");
  out += QStringLiteral("\t\t\t\t\t\t<td width=\"63\">");
  out += QStringLiteral("\t\t\t\t\t\t<font face=\"Arial\" size=\"2\" color=\"#808080\">Note :</font></td>");
  out += QStringLiteral("\t\t\t\t\t\t<td><font face=\"Arial\" size=\"2\" color=\"#808080\">Only Observed Health Care "
                        "Providers are Shown.</font></td>");
  out += QStringLiteral("\t\t\t\t\t</tr>");
  out += QStringLiteral("\t\t\t\t\t<tr>");
  out += QStringLiteral("\t\t\t\t\t\t<td width=\"63\">&nbsp;</td>");
  out += QStringLiteral("\t\t\t\t\t\t<td>&nbsp;</td>");
  out += QStringLiteral("\t\t\t\t\t</tr>");
  out += QStringLiteral("</table>");

  // 10. close the frame
  out += QStringLiteral("\t\t</td>");
  out += QStringLiteral("\t\t<td width=\"5\">&nbsp;</td>");
  out += QStringLiteral("\t</tr>");
  out += QStringLiteral(" </table>");
  // The outer div is the last thing closed.
  out += QStringLiteral("</div>");
  return out;
}
