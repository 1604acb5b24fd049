/*
 * Serves the password-protected reports page and its CSV download, drawing the charts as inline
 * SVG. ServeReportsPage is the entry point: it sets the security headers and accepts only GET. It
 * then checks Basic credentials through Authorized, reads the date range and grouping from the
 * query string, and loads the report data once. That data then feeds either ReportCsv or
 * ReportsPageHtml. ReportsPageHtml builds the page from the chart and table helpers and from
 * LatestAudits, which reads the newest audits straight from the audits table. Authorized keeps the
 * last accepted credential in function-local statics shared by every request, guarded by one
 * mutex.
 */
#include "server/webreports.h"

#include <httplib.h>
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>
#include <mutex>
#include <sqlite3.h>
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "server/adminpassword.h"
#include "server/serverstore.h"

namespace {

// Every value that comes from stored data (unit, session, auditor, period names) passes through
// this before it is placed in markup.
QString H(const QString &s) { return s.toHtmlEscaped(); }
QString Fixed(double v) { return QString::number(v, 'f', 1); }
// Same format as Fixed, but used for SVG coordinates: one decimal place, so 40 becomes "40.0".
QString Px(double v) { return QString::number(v, 'f', 1); }

// Distinct colours for the lines of the units (colour-blind friendly set).
const char *const kPalette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
                                "#56B4E9", "#7F3C8D", "#3F7F00", "#A6761D", "#666666"};

// One-line description of a figure, used as the tooltip of chart points and bars; the "not
// reliable" suffix is added only when Reliable() is false.
QString FigureText(const TComplianceFigure &f)
{
  const TWilsonInterval w = f.Interval();
  return QStringLiteral("%1 % (%2 of %3; 95 % interval %4 - %5 %)%6")
      .arg(Fixed(f.Percentage()))
      .arg(f.Passes)
      .arg(f.Opportunities)
      .arg(Fixed(w.Low), Fixed(w.High),
           f.Reliable() ? QString() : QStringLiteral(", not reliable: fewer than %1 opportunities").arg(kReliableOpportunities));
}

// Compliance over time: one line per unit across the periods, hollow points
// for figures of fewer than 30 opportunities.
QString LineChart(const std::vector<TReportRow> &rows)
{
  // The QMap keys periods by start date, so they come out in ascending date order whatever the row
  // order; units keep the order they first appear in, which fixes each unit's colour.
  QList<QDate> periods;
  QMap<QDate, QString> labels;
  QStringList units;
  for (const TReportRow &r : rows) {
    if (!labels.contains(r.PeriodStart))
      labels.insert(r.PeriodStart, r.Period);
    if (!units.contains(r.Group))
      units << r.Group;
  }
  periods = labels.keys();
  // Geometry in viewBox units: the plot area is 624 wide (720 - 72 - 24) and 238 high (300 - 14 -
  // 48).
  const double W = 720, Hh = 300, left = 72, right = 24, top = 14, bottom = 48;
  const double plotW = W - left - right, plotH = Hh - top - bottom;
  // A single period is centred at 384; otherwise periods spread evenly, e.g. with 5 periods index
  // 2 lands at 72 + 624 * 2 / 4 = 384.
  auto x = [&](int i) { return periods.size() == 1 ? left + plotW / 2 : left + plotW * i / (periods.size() - 1); };
  // 100 % maps to the top edge at 14 and 0 % to 252; 50 % gives 14 + 238 * 0.5 = 133.
  auto y = [&](double pct) { return top + plotH * (1 - pct / 100); };

  QString svg = QStringLiteral("<svg class=\"chart\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-labelledby=\"over-time\">")
                    .arg(W)
                    .arg(Hh);
  // Horizontal grid lines at 0, 25, 50, 75 and 100 %, with their labels right-aligned 6 units left
  // of the plot; %2 is used for both y1 and y2.
  for (int g = 0; g <= 100; g += 25)
    svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>"
                          "<text class=\"axis\" x=\"%4\" y=\"%5\" text-anchor=\"end\">%6 %</text>")
               .arg(Px(left), Px(y(g)), Px(W - right), Px(left - 6), Px(y(g) + 4))
               .arg(g);
  // The step is n/8 rounded up; 20 periods give step 3 and labels at 0, 3, ..., 18. The max with 1
  // keeps the step above zero when there are no periods, which would otherwise loop forever.
  const int step = std::max(1, static_cast<int>((periods.size() + 7) / 8));  // at most about eight labels
  for (int i = 0; i < periods.size(); i += step) {
    // the first and last labels stay inside the chart
    const QString anchor = periods.size() == 1      ? QStringLiteral("middle")
                           : i == 0                 ? QStringLiteral("start")
                           : i + step >= periods.size() && i == periods.size() - 1 ? QStringLiteral("end")
                                                    : QStringLiteral("middle");
    svg += QStringLiteral("<text class=\"axis\" x=\"%1\" y=\"%2\" text-anchor=\"%3\">%4</text>")
               .arg(Px(x(i)), Px(Hh - bottom + 22), anchor, H(labels.value(periods[i])));
  }
  // Colours cycle through the ten palette entries, so units 0 and 10 share a colour.
  for (int u = 0; u < units.size(); ++u) {
    const QString colour = QString::fromLatin1(kPalette[u % std::size(kPalette)]);
    QStringList points;
    QString dots;
    for (const TReportRow &r : rows) {
      if (r.Group != units[u])
        continue;
      // The row's start date is always found, because periods was collected from these same rows.
      const int i = static_cast<int>(periods.indexOf(r.PeriodStart));
      const double px = x(i), py = y(r.Figure.Percentage());
      // The polyline joins the points in the order the rows arrive, not in date order.
      points << Px(px) + QLatin1Char(',') + Px(py);
      // A figure that is not reliable gets a white fill and shows as a hollow point in the unit's
      // colour.
      dots += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"4.5\" stroke=\"%3\" fill=\"%4\">"
                             "<title>%5, %6: %7</title></circle>")
                  .arg(Px(px), Px(py), colour, r.Figure.Reliable() ? colour : QStringLiteral("#fff"),
                       H(r.Group), H(r.Period), H(FigureText(r.Figure)));
    }
    // A line needs at least two points, so a unit with one period shows only its dot. The dots are
    // appended after the line so they are drawn on top of it.
    if (points.size() > 1)
      svg += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"2.5\" points=\"%2\"/>")
                 .arg(colour, points.join(QLatin1Char(' ')));
    svg += dots;
  }
  // The legend is an HTML list after the SVG, coloured with the same index as the lines.
  svg += QStringLiteral("</svg><ul class=\"legend\">");
  for (int u = 0; u < units.size(); ++u)
    svg += QStringLiteral("<li><span class=\"swatch\" style=\"background:%1\"></span>%2</li>")
               .arg(QString::fromLatin1(kPalette[u % std::size(kPalette)]), H(units[u]));
  svg += QStringLiteral("<li><span class=\"swatch hollow\"></span>fewer than %1 opportunities: not reliable</li></ul>")
             .arg(kReliableOpportunities);
  return svg;
}

// One horizontal bar per group with its 95 % interval as a whisker; a figure
// that is not reliable is drawn pale and says so.
QString BarChart(const std::vector<TReportRow> &rows, const QString &labelId)
{
  // Each group takes a 52-unit band, plus 24 for the axis strip; 5 groups give a height of 284. x
  // maps 0..100 % onto 8..712.
  const double W = 720, left = 8, right = 8, rowH = 52;
  const double plotW = W - left - right;
  const double Hh = rowH * static_cast<double>(rows.size()) + 24;
  auto x = [&](double pct) { return left + plotW * pct / 100; };
  QString svg = QStringLiteral("<svg class=\"chart\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-labelledby=\"%3\">")
                    .arg(W)
                    .arg(Hh)
                    .arg(labelId);
  // Vertical grid lines stop above the axis strip; the 0 % and 100 % labels are anchored inward so
  // they stay inside the chart.
  for (int g = 0; g <= 100; g += 25)
    svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"0\" x2=\"%1\" y2=\"%2\"/>"
                          "<text class=\"axis\" x=\"%1\" y=\"%3\" text-anchor=\"%4\">%5 %</text>")
               .arg(Px(x(g)), Px(Hh - 20), Px(Hh - 4),
                    g == 0 ? QStringLiteral("start") : g == 100 ? QStringLiteral("end") : QStringLiteral("middle"))
               .arg(g);
  // Within each band the label baseline sits at top + 15, the bar from top + 22 to top + 38, and
  // the whisker line at top + 30.
  double top = 0;
  for (const TReportRow &r : rows) {
    const TWilsonInterval w = r.Figure.Interval();
    const bool reliable = r.Figure.Reliable();
    const double barY = top + 22;
    svg += QStringLiteral("<g><title>%1: %2</title>").arg(H(r.Group), H(FigureText(r.Figure)));
    // In "%4 %%5" the first percent sign is literal, because it is followed by another percent
    // sign, and %5 takes the n suffix, e.g. "75.0 % (n=60)".
    svg += QStringLiteral("<text class=\"label\" x=\"%1\" y=\"%2\">%3 <tspan class=\"value\">%4 %%5</tspan></text>")
               .arg(Px(left), Px(top + 15), H(r.Group), Fixed(r.Figure.Percentage()),
                    reliable ? QStringLiteral(" (n=%1)").arg(r.Figure.Opportunities)
                             : QStringLiteral(" (n=%1, not reliable)").arg(r.Figure.Opportunities));
    // The width is clamped at zero so that a negative value is never written into the rect.
    svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"16\" rx=\"2\"/>")
               .arg(reliable ? QStringLiteral("bar") : QStringLiteral("bar pale"), Px(left), Px(barY),
                    Px(std::max(0.0, x(r.Figure.Percentage()) - left)));
    // Whisker: a tick at the low end from barY + 2 to barY + 14, a line at barY + 8 across to the
    // high end, and a tick there.
    svg += QStringLiteral("<path class=\"whisker\" d=\"M%1 %2V%3M%1 %4H%5M%5 %2V%3\"/>")
               .arg(Px(x(w.Low)), Px(barY + 2), Px(barY + 14), Px(barY + 8), Px(x(w.High)));
    svg += QStringLiteral("</g>");
    top += rowH;
  }
  return svg + QStringLiteral("</svg>");
}

// Rows that are not reliable get the "unreliable" class, which the stylesheet greys out, plus a
// note in the last column.
QString FigureTable(const std::vector<TReportRow> &rows, const QString &title)
{
  QString t = QStringLiteral("<div class=\"scroll\"><table><thead><tr><th>%1</th><th>Passes</th><th>Opportunities</th>"
                             "<th>Compliance</th><th>95 % interval</th><th></th></tr></thead><tbody>")
                  .arg(H(title));
  for (const TReportRow &r : rows) {
    const TWilsonInterval w = r.Figure.Interval();
    // The .arg calls are split because an integer arg fills one placeholder: two strings fill %1
    // and %2, the counts fill %3 and %4, and four strings fill %5 to %8.
    t += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5 %</td><td>%6 - %7 %</td><td>%8</td></tr>")
             .arg(r.Figure.Reliable() ? QString() : QStringLiteral(" class=\"unreliable\""), H(r.Group))
             .arg(r.Figure.Passes)
             .arg(r.Figure.Opportunities)
             .arg(Fixed(r.Figure.Percentage()), Fixed(w.Low), Fixed(w.High),
                  r.Figure.Reliable() ? QString() : QStringLiteral("not reliable"));
  }
  return t + QStringLiteral("</tbody></table></div>");
}

// Builds the query string for a CSV link: the same range and period as the page, with its own
// grouping. Open ends are left out, and the period is always written.
QString QueryString(const TReportsQuery &q, const QString &by)
{
  QUrlQuery u;
  if (q.From.isValid())
    u.addQueryItem(QStringLiteral("from"), q.From.toString(Qt::ISODate));
  if (q.To.isValid())
    u.addQueryItem(QStringLiteral("to"), q.To.toString(Qt::ISODate));
  u.addQueryItem(QStringLiteral("per"), q.Per == TReportPeriod::Week ? QStringLiteral("week") : QStringLiteral("month"));
  u.addQueryItem(QStringLiteral("by"), by);
  return u.toString(QUrl::FullyEncoded);
}

// Inline stylesheet, the only style the Content-Security-Policy allows. On screens up to 600 px
// the chart text is enlarged, because the SVG scales down with the page width.
const char *const kStyle = R"(
*{box-sizing:border-box}
body{margin:0;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:#1b1f24;background:#f4f6f8}
header{background:#0b4f6c;color:#fff;padding:14px 16px}
header h1{margin:0;font-size:1.3rem}
header p{margin:2px 0 0;opacity:.85;font-size:.9rem}
main{max-width:980px;margin:0 auto;padding:12px}
section{background:#fff;border-radius:8px;padding:12px 14px;margin:12px 0;box-shadow:0 1px 2px rgba(0,0,0,.08)}
h2{font-size:1.1rem;margin:0 0 8px}
form{display:flex;flex-wrap:wrap;gap:8px 14px;align-items:end}
label{display:flex;flex-direction:column;font-size:.85rem;color:#444}
input,select,button{font:inherit;padding:6px 8px;border:1px solid #9aa5b1;border-radius:6px;background:#fff;min-height:40px}
button{background:#0b4f6c;color:#fff;border-color:#0b4f6c}
.big{font-size:1.8rem;font-weight:600}
.note{color:#8a4b00}
.chart{width:100%;height:auto;display:block}
.chart .grid{stroke:#dde3e8;stroke-width:1}
.chart .axis{font-size:12px;fill:#5b6570}
.chart .label{font-size:14px;fill:#1b1f24}
.chart .value{font-weight:600}
.chart .bar{fill:#0072B2}
.chart .bar.pale{fill:#9cc3dd}
.chart .whisker{stroke:#1b1f24;stroke-width:1.5;fill:none}
.legend{list-style:none;padding:0;margin:8px 0 0;display:flex;flex-wrap:wrap;gap:4px 16px;font-size:.9rem}
.swatch{display:inline-block;width:14px;height:14px;border-radius:50%;margin-right:6px;vertical-align:-2px}
.swatch.hollow{border:2px solid #555;background:#fff}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.9rem;margin-top:8px}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid #e3e7eb;white-space:nowrap}
td:first-child{white-space:normal}
tr.unreliable td{color:#6b7280}
@media (max-width:600px){.chart .axis{font-size:22px}.chart .label{font-size:24px}main{padding:8px}section{padding:10px}}
a.button{display:inline-block;padding:8px 12px;border-radius:6px;background:#0b4f6c;color:#fff;text-decoration:none;margin:4px 8px 4px 0}
)";

} // namespace

// Reads up to count audits that have a header, newest row id first, inside the store's database
// callback. Names are resolved through the report data.
std::vector<TLatestAudit> LatestAudits(TServerStore &store, const TReportData &names, int count)
{
  return store.WithDatabase([&](sqlite3 *db) {
    std::vector<TLatestAudit> list;
    sqlite3_stmt *s = nullptr;
    // A statement that fails to prepare throws TServerStoreError with SQLite's message.
    if (sqlite3_prepare_v2(db, "SELECT id, received, session_name, observer_id, pca_id, pca_name, created, pass, total "
                               "FROM audits WHERE has_header=1 ORDER BY id DESC LIMIT ?",
                           -1, &s, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
    sqlite3_bind_int(s, 1, count);
    // Reads a column as UTF-8 text using its byte length; a NULL column gives an empty string.
    auto text = [s](int c) {
      return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    };
    // Any step result other than a row, including the end of the results, ends the list.
    while (sqlite3_step(s) == SQLITE_ROW) {
      TLatestAudit a;
      a.Row = sqlite3_column_int64(s, 0);
      a.Received = text(1);
      a.Session = text(2);
      const qint32 observer = sqlite3_column_int(s, 3);
      // An observer missing from the loaded names is shown as "auditor" followed by the id.
      a.Auditor = names.Auditors.value(observer, QStringLiteral("auditor %1").arg(observer));
      const qint32 unit = sqlite3_column_int(s, 4);
      // The unit name comes from the report data when known, otherwise from the pca_name stored
      // with the audit.
      a.Unit = names.Units.value(unit, text(5));
      a.Created = sqlite3_column_double(s, 6);
      a.Pass = sqlite3_column_int(s, 7);
      a.Total = sqlite3_column_int(s, 8);
      list.push_back(a);
    }
    sqlite3_finalize(s);
    return list;
  });
}

// Assembles the whole page in one string. An empty company name leaves the title bare but puts a
// fixed name in the header.
QString ReportsPageHtml(const QString &company, const TReportData &data, const std::vector<TLatestAudit> &latest,
                        const TReportsQuery &query)
{
  const TComplianceFigure overall = OverallCompliance(data);
  const TWilsonInterval w = overall.Interval();
  QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                "<title>Hand hygiene compliance - %1</title><style>%2</style></head><body>")
                     .arg(H(company), QString::fromLatin1(kStyle));
  const QString range = QStringLiteral("%1 to %2")
                            .arg(query.From.isValid() ? query.From.toString(Qt::ISODate) : QStringLiteral("first audit"),
                                 query.To.isValid() ? query.To.toString(Qt::ISODate) : QStringLiteral("latest audit"));
  html += QStringLiteral("<header><h1>Hand hygiene compliance</h1><p>%1 &middot; %2</p></header><main>")
              .arg(H(company.isEmpty() ? QStringLiteral("orvanta organisation server") : company), H(range));

  // the period form: plain GET, works without any script
  html += QStringLiteral("<section><form method=\"get\" action=\"reports\">"
                         "<label>From<input type=\"date\" name=\"from\" value=\"%1\"></label>"
                         "<label>To<input type=\"date\" name=\"to\" value=\"%2\"></label>"
                         "<label>Over time<select name=\"per\"><option value=\"week\"%3>per week</option>"
                         "<option value=\"month\"%4>per month</option></select></label>"
                         "<button type=\"submit\">Show</button></form></section>")
              .arg(query.From.isValid() ? query.From.toString(Qt::ISODate) : QString(),
                   query.To.isValid() ? query.To.toString(Qt::ISODate) : QString(),
                   query.Per == TReportPeriod::Week ? QStringLiteral(" selected") : QString(),
                   query.Per == TReportPeriod::Month ? QStringLiteral(" selected") : QString());

  html += QStringLiteral("<section id=\"overall\"><h2>All observations</h2>");
  // With no opportunities, the charts and tables are skipped entirely; LineChart and BarChart are
  // only called with data.
  if (overall.Opportunities == 0) {
    html += QStringLiteral("<p>No observations in this range.</p></section>");
  } else {
    html += QStringLiteral("<div class=\"big\">%1 %</div><p>%2 passes of %3 opportunities in %4 audits; "
                           "95 % interval %5 - %6 %.</p>%7</section>")
                .arg(Fixed(overall.Percentage()))
                .arg(overall.Passes)
                .arg(overall.Opportunities)
                .arg(data.Audits)
                .arg(Fixed(w.Low), Fixed(w.High),
                     overall.Reliable() ? QString()
                                        : QStringLiteral("<p class=\"note\">Fewer than %1 opportunities: this figure is "
                                                         "not reliable.</p>")
                                              .arg(kReliableOpportunities));
    // Only the over-time chart uses the requested week or month period; the moment and HCP type
    // reports are called without it.
    html += QStringLiteral("<section><h2 id=\"over-time\">Compliance over time per unit</h2>%1</section>")
                .arg(LineChart(ComplianceReport(data, TReportDimension::Unit, query.Per)));
    const std::vector<TReportRow> moments = ComplianceReport(data, TReportDimension::Moment);
    html += QStringLiteral("<section><h2 id=\"per-moment\">Compliance per moment</h2>%1%2</section>")
                .arg(BarChart(moments, QStringLiteral("per-moment")), FigureTable(moments, QStringLiteral("Moment")));
    const std::vector<TReportRow> hcp = ComplianceReport(data, TReportDimension::HCPType);
    html += QStringLiteral("<section><h2 id=\"per-hcp\">Compliance per HCP type</h2>%1%2</section>")
                .arg(BarChart(hcp, QStringLiteral("per-hcp")), FigureTable(hcp, QStringLiteral("HCP type")));
  }

  html += QStringLiteral("<section id=\"latest\"><h2>Latest audits</h2><div class=\"scroll\"><table><thead><tr>"
                         "<th>Session</th><th>Started</th><th>Auditor</th><th>Unit</th><th>Compliance</th>"
                         "<th>Received (UTC)</th></tr></thead><tbody>");
  // The compliance cell is built from numbers only, and Total > 0 guards the division; 18 passes
  // of 24 give "75.0 % (18/24)".
  for (const TLatestAudit &a : latest)
    html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                .arg(H(a.Session), H(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), a.Created)), H(a.Auditor),
                     H(a.Unit),
                     a.Total > 0 ? QStringLiteral("%1 % (%2/%3)").arg(Fixed(100.0 * a.Pass / a.Total)).arg(a.Pass).arg(a.Total)
                                 : QStringLiteral("---"),
                     H(a.Received));
  if (latest.empty())
    html += QStringLiteral("<tr><td colspan=\"6\">No audits received yet.</td></tr>");
  html += QStringLiteral("</tbody></table></div></section>");

  html += QStringLiteral("<section id=\"download\"><h2>Download</h2><p>The figures of this range as CSV:</p>");
  // Four CSV links share the page's range and period and differ only in "by". H escapes the "&" of
  // the query string for the href attribute.
  for (const auto &[by, title] : {std::make_pair(QStringLiteral("unit"), QStringLiteral("per unit")),
                                  std::make_pair(QStringLiteral("moment"), QStringLiteral("per moment")),
                                  std::make_pair(QStringLiteral("hcp"), QStringLiteral("per HCP type")),
                                  std::make_pair(QStringLiteral("auditor"), QStringLiteral("per auditor"))})
    html += QStringLiteral("<a class=\"button\" href=\"reports.csv?%1\" download>%2</a>")
                .arg(H(QueryString(query, by)), H(title));
  html += QStringLiteral("<p>Every figure comes with its 95 % Wilson interval; a figure of fewer than %1 "
                         "opportunities is marked not reliable.</p></section></main></body></html>\n")
              .arg(kReliableOpportunities);
  return html;
}

namespace {

// Whether the request carries the administrator's credentials. A password that
// passed once is remembered by its digest until the stored hash changes, so a
// page with its download does not pay for the slow hash twice; only one slow
// check runs at a time.
bool Authorized(TServerStore &store, const httplib::Request &req, bool &passwordSet)
{
  // These statics outlive each call and are shared by all request threads; lock guards them and
  // the slow check.
  static std::mutex lock;
  static QString knownStored;
  static QByteArray knownDigest;
  // An empty stored password means the page is closed; passwordSet tells the caller to answer 403
  // rather than ask for credentials.
  const QString stored = StoredAdminPassword(store);
  passwordSet = !stored.isEmpty();
  if (!passwordSet)
    return false;
  // Only the Basic scheme is accepted, matched case-insensitively; mid(6) drops "Basic " before
  // decoding.
  const QString header = QString::fromStdString(req.get_header_value("Authorization")).trimmed();
  if (!header.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive))
    return false;
  const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed().toLatin1());
  const int colon = decoded.indexOf(':');
  // The user name must be exactly "admin". The password is everything after the first colon, so it
  // may itself contain colons.
  if (colon < 0 || decoded.left(colon) != "admin")
    return false;
  const QString password = QString::fromUtf8(decoded.mid(colon + 1));
  // The digest covers the stored hash and the whole decoded credential, and it is computed before
  // locking so the locked part stays short.
  const QByteArray digest = QCryptographicHash::hash(stored.toUtf8() + '\n' + decoded, QCryptographicHash::Sha256);
  // Concurrent requests wait here, including those that would hit the cache, while another request
  // runs CheckAdminPassword.
  std::lock_guard guard(lock);
  if (stored == knownStored && digest == knownDigest)
    return true;
  if (!CheckAdminPassword(stored, password))
    return false;
  // Only one credential is remembered; a failed attempt leaves the cache as it was.
  knownStored = stored;
  knownDigest = digest;
  return true;
}

// A missing or non-ISO date gives an invalid QDate, which the page and QueryString treat as an
// open end of the range.
TReportsQuery ParseQuery(const httplib::Request &req)
{
  TReportsQuery q;
  q.From = QDate::fromString(QString::fromStdString(req.get_param_value("from")), Qt::ISODate);
  q.To = QDate::fromString(QString::fromStdString(req.get_param_value("to")), Qt::ISODate);
  ParseReportPeriod(QString::fromStdString(req.get_param_value("per")), q.Per);
  ParseReportDimension(QString::fromStdString(req.get_param_value("by")), q.By);
  return q;
}

// Set on every response, errors included. no-store keeps report pages and downloads out of caches.
void Headers(httplib::Response &res)
{
  // nothing runs and nothing is fetched: inline style only
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

} // namespace

// The order matters: headers first so error answers carry them too, then the method check, then
// authorisation, and only then any data loading.
void ServeReportsPage(TServerStore &store, const QString &page, const httplib::Request &req, httplib::Response &res)
{
  Headers(res);
  if (req.method != "GET") {
    res.status = 405;
    res.set_content("Method Not Allowed", "text/plain; charset=utf-8");
    return;
  }
  bool passwordSet = false;
  if (!Authorized(store, req, passwordSet)) {
    // Without a stored password no credential could pass, so the answer is 403 with no challenge
    // rather than a 401 that would prompt for a password.
    if (!passwordSet) {
      res.status = 403;
      res.set_content("The reports page is closed until an administrator password is set:\n"
                      "  pelmo-server admin set-password\n",
                      "text/plain; charset=utf-8");
      return;
    }
    res.status = 401;
    // This challenge makes a browser show its password prompt.
    res.set_header("WWW-Authenticate", "Basic realm=\"orvanta reports\", charset=\"UTF-8\"");
    res.set_content("Unauthorized", "text/plain; charset=utf-8");
    return;
  }
  const TReportsQuery query = ParseQuery(req);
  // The data is loaded once for the selected range and used by whichever output is chosen below.
  const TReportData data = LoadReportData(store, query.From, query.To);
  // Only the page name "reports.csv" gives the download; any other name serves the HTML page.
  if (page == QLatin1String("reports.csv")) {
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"hand-hygiene-compliance.csv\"");
    res.set_content(ReportCsv(ComplianceReport(data, query.By, query.Per), query.By).toUtf8().toStdString(),
                    "text/csv; charset=utf-8");
    return;
  }
  // The company name comes from the Company entry of the [Appliance] section of the stored
  // configuration, and is empty when missing.
  TIniDocument config;
  config.SetText(store.Configuration());
  const QString company = config.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString());
  res.status = 200;
  // The page lists the 20 newest audits, resolving names with the same report data.
  res.set_content(ReportsPageHtml(company, data, LatestAudits(store, data, 20), query).toUtf8().toStdString(),
                  "text/html; charset=utf-8");
}
