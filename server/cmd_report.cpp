// report, audits --csv and audit show.
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>
#include "foundation/datetimeunit.h"
#include "server/admincli.h"
#include "server/admincommandtable.h"
#include "server/orgconfig.h"
#include "server/report.h"
#include "server/serverstore.h"

namespace {

// Num prints integers plainly; Fixed always keeps one decimal, so 87.456 becomes '87.5' and 90
// becomes '90.0'.
QString Num(qint64 v) { return QString::number(v); }
QString Fixed(double v) { return QString::number(v, 'f', 1); }

// A day-count date-time as "yyyy-mm-dd hh:nn:ss"; "" for 0.
QString DayCountText(double v)
{
  // A stored 0 means the time was never set, so it prints empty rather than being formatted as a
  // day count.
  return v == 0 ? QString() : FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), v);
}

// When the option is absent, this returns true and leaves date as it was, an invalid QDate in the
// caller meaning no bound. A given value must parse as an ISO day, or the call prints why and
// fails.
bool DateOption(const QCommandLineParser &p, const QString &name, QDate &date, const TAdminOutput &out)
{
  if (!p.isSet(name))
    return true;
  date = QDate::fromString(p.value(name), Qt::ISODate);
  if (!date.isValid())
    out.Err(QStringLiteral("pelmo-server report: --%1 wants a day as YYYY-MM-DD, not %2").arg(name, p.value(name)));
  return date.isValid();
}

// Found tells a missing audit apart from a row that yielded no columns; Json holds the row's
// columns by name.
struct TAuditHeader {
  bool Found = false;
  QJsonObject Json;
};

// Reads the audits row with this id through the store's database callback and turns each column
// into a JSON value by its SQLite storage type.
TAuditHeader ReadHeader(TServerStore &store, qint64 id)
{
  return store.WithDatabase([id](sqlite3 *db) {
    TAuditHeader h;
    sqlite3_stmt *s = nullptr;
    // A prepare failure throws TServerStoreError; a step that returns no row leaves Found false,
    // so the caller reports no such audit.
    if (sqlite3_prepare_v2(db, "SELECT * FROM audits WHERE id=?", -1, &s, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) {
      h.Found = true;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const QString name = QString::fromUtf8(sqlite3_column_name(s, c));
        // Every column except raw and identity reaches both the JSON and the text view, so columns
        // added to the table appear without changes here.
        if (name == QLatin1String("raw") || name == QLatin1String("identity"))
          continue;
        // The type is that of the stored value, not the declared column type; the default branch
        // covers TEXT and BLOB, both read as UTF-8 with their byte length.
        switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER: h.Json.insert(name, sqlite3_column_int64(s, c)); break;
        case SQLITE_FLOAT: h.Json.insert(name, sqlite3_column_double(s, c)); break;
        case SQLITE_NULL: h.Json.insert(name, QJsonValue()); break;
        default:
          h.Json.insert(name, QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                                sqlite3_column_bytes(s, c)));
        }
      }
    }
    // Reached on both the found and not-found paths; only the first row is read.
    sqlite3_finalize(s);
    return h;
  });
}

// Names the set flags in this fixed order, space-separated: Rub and Gloves set gives 'RUB GLOVES',
// and none set gives an empty string.
QString Flags(const TReceivedObservation &o)
{
  QStringList f;
  const std::pair<bool, const char *> flags[] = {
      {o.BefPat, "BEFPAT"}, {o.BefAsp, "BEFASP"}, {o.AftBfl, "AFTBFL"}, {o.AftPat, "AFTPAT"}, {o.AftTps, "AFTTPS"},
      {o.Rub, "RUB"},       {o.Wash, "WASH"},     {o.Missed, "MISSED"}, {o.Gloves, "GLOVES"}, {o.Nails, "NAILS"},
      {o.Bracelets, "BRACELETS"}, {o.Rings, "RINGS"}};
  for (const auto &[on, name] : flags)
    if (on)
      f << QLatin1String(name);
  return f.join(QLatin1Char(' '));
}

QJsonObject ObservationJson(const TReceivedObservation &o)
{
  return QJsonObject{{QStringLiteral("cell"), o.Cell},           {QStringLiteral("provider"), o.Provider},
                     {QStringLiteral("slot"), o.Slot},           {QStringLiteral("hcp"), o.HCP},
                     {QStringLiteral("letter"), o.Letter},       {QStringLiteral("befPat"), o.BefPat},
                     {QStringLiteral("befAsp"), o.BefAsp},       {QStringLiteral("aftBfl"), o.AftBfl},
                     {QStringLiteral("aftPat"), o.AftPat},       {QStringLiteral("aftTps"), o.AftTps},
                     {QStringLiteral("rub"), o.Rub},             {QStringLiteral("wash"), o.Wash},
                     {QStringLiteral("missed"), o.Missed},       {QStringLiteral("gloves"), o.Gloves},
                     {QStringLiteral("nails"), o.Nails},         {QStringLiteral("bracelets"), o.Bracelets},
                     {QStringLiteral("rings"), o.Rings},         {QStringLiteral("timerStart"), o.TimerStart},
                     {QStringLiteral("timerEnd"), o.TimerEnd},   {QStringLiteral("sessionStart"), o.SessionStart},
                     {QStringLiteral("lastModified"), o.LastModified}, {QStringLiteral("note"), o.Note},
                     {QStringLiteral("scratchPad"), o.ScratchPad}};
}

} // namespace

// Parses the options, loads the data for the day range, groups it with ComplianceReport, then
// prints either CSV lines or a summary and a table.
int ReportCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  // The fourth argument is the default value, so p.value gives 'unit' when --by is absent and
  // ParseReportDimension always has text to check.
  p.addOption(QCommandLineOption(QStringLiteral("by"), QString(), QStringLiteral("DIMENSION"), QStringLiteral("unit")));
  p.addOption(QCommandLineOption(QStringLiteral("per"), QString(), QStringLiteral("PERIOD")));
  p.addOption(QCommandLineOption(QStringLiteral("from"), QString(), QStringLiteral("DAY")));
  p.addOption(QCommandLineOption(QStringLiteral("to"), QString(), QStringLiteral("DAY")));
  p.addOption(QCommandLineOption(QStringLiteral("csv")));
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("report"), args, out, 0, 0, &code))
    return code;
  TReportDimension by = TReportDimension::Unit;
  TReportPeriod per = TReportPeriod::None;
  if (!ParseReportDimension(p.value(QStringLiteral("by")), by)) {
    out.Err(QStringLiteral("pelmo-server report: --by wants facility, unit, moment, hcp or auditor"));
    return 2;
  }
  // --per has no default; when it is left out, per stays None and rows are not split by period.
  if (p.isSet(QStringLiteral("per")) && !ParseReportPeriod(p.value(QStringLiteral("per")), per)) {
    out.Err(QStringLiteral("pelmo-server report: --per wants week or month"));
    return 2;
  }
  QDate from, to;
  if (!DateOption(p, QStringLiteral("from"), from, out) || !DateOption(p, QStringLiteral("to"), to, out))
    return 2;

  // Unset bounds stay invalid QDate values, which the range text below reports as the first and
  // the last audit.
  const TReportData data = LoadReportData(store, from, to);
  const std::vector<TReportRow> rows = ComplianceReport(data, by, per);
  if (p.isSet(QStringLiteral("csv"))) {
    // Chopping the final two characters before splitting on CR LF avoids a trailing empty piece:
    // 'a\r\nb\r\n' gives 'a' and 'b', not 'a', 'b' and ''.
    QString csv = ReportCsv(rows, by);
    csv.chop(2);  // each line goes out with its own line end
    for (const QString &line : csv.split(QStringLiteral("\r\n")))
      out.Out(line);
    return 0;
  }
  const QString range = QStringLiteral("%1 to %2")
                            .arg(from.isValid() ? from.toString(Qt::ISODate) : QStringLiteral("the first audit"),
                                 to.isValid() ? to.toString(Qt::ISODate) : QStringLiteral("the last audit"));
  // The first arg fills %1 to %3 with the lower-cased dimension title, the period suffix and the
  // range; the next two fill %4 and %5 with the audit and observation counts.
  out.Out(QStringLiteral("Hand hygiene compliance by %1%2, %3: %4 audits, %5 observations")
              .arg(ReportDimensionTitle(by).toLower(),
                   per == TReportPeriod::None ? QString()
                   : per == TReportPeriod::Week ? QStringLiteral(" per week")
                                                : QStringLiteral(" per month"),
                   range)
              .arg(data.Audits)
              .arg(data.Observations.size()));
  // No rows means no table and no overall line, only this note after the summary.
  if (rows.empty()) {
    out.Out(QStringLiteral("No observations in this range."));
    return 0;
  }
  QStringList header{ReportDimensionTitle(by).toUpper()};
  if (per != TReportPeriod::None)
    header << QStringLiteral("PERIOD");
  // The last header is empty: its column carries the reliability note, which stays blank for
  // reliable figures.
  header << QStringLiteral("PASSES") << QStringLiteral("OPPORTUNITIES") << QStringLiteral("COMPLIANCE")
         << QStringLiteral("95 % INTERVAL") << QString();
  QList<QStringList> table{header};
  // Adds one table row; the period cell goes in only when per is set, so each row has as many
  // cells as the header.
  auto line = [&](const QString &group, const QString &period, const TComplianceFigure &f) {
    const TWilsonInterval w = f.Interval();
    QStringList r{group};
    if (per != TReportPeriod::None)
      r << period;
    r << Num(f.Passes) << Num(f.Opportunities) << Fixed(f.Percentage()) + QStringLiteral(" %")
      << QStringLiteral("%1 - %2 %").arg(Fixed(w.Low), Fixed(w.High))
      << (f.Reliable() ? QString() : QStringLiteral("not reliable (fewer than %1)").arg(kReliableOpportunities));
    table << r;
  };
  for (const TReportRow &r : rows)
    line(r.Group, r.Period, r.Figure);
  if (by != TReportDimension::Moment)
    line(QStringLiteral("All"), QString(), OverallCompliance(data));
  PrintTable(out, table);
  return 0;
}

int AuditsCsvCommand(TServerStore &store, const QStringList &, const TAdminOutput &out)
{
  // QMap::value gives an empty string for an ID missing from the configured auditors, so such
  // audits get a blank observer column.
  QMap<qint32, QString> observers;
  for (const TAuditorCredential &a : ConfiguredAuditors(store.Configuration()))
    observers.insert(a.ID, a.UserName);
  // The header's column order must match the value order below; the arguments are not read.
  out.Out(CsvLine({QStringLiteral("id"), QStringLiteral("received_utc"), QStringLiteral("submitted_by"),
                   QStringLiteral("session"), QStringLiteral("observer_id"), QStringLiteral("observer"),
                   QStringLiteral("facility"), QStringLiteral("unit_id"), QStringLiteral("unit"),
                   QStringLiteral("compliance"), QStringLiteral("pass"), QStringLiteral("total"),
                   QStringLiteral("observations"), QStringLiteral("transactions")}));
  // Compliance uses 15 significant digits, so the CSV keeps the stored double's precision instead
  // of the table's one decimal.
  for (const TStoredAudit &a : store.Audits())
    out.Out(CsvLine({Num(a.Row), a.Received, a.SubmittedBy, a.Name, Num(a.ObserverID), observers.value(a.ObserverID),
                     a.Facility, Num(a.PCA), a.PCAName, QString::number(a.Compliance, 'g', 15), Num(a.Pass),
                     Num(a.Total), Num(a.Observations), Num(a.Transactions)}));
  return 0;
}

int AuditShowCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  p.addOption(QCommandLineOption(QStringLiteral("json")));
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("audit"), args, out, 2, 2, &code))
    return code;
  const QStringList pos = p.positionalArguments();
  bool ok = false;
  const qint64 id = pos[1].toLongLong(&ok);
  // A wrong verb and an unparsable number give the same usage message and status 2; a valid number
  // that matches no audit gives status 1 below.
  if (pos[0] != QLatin1String("show") || !ok) {
    out.Err(QStringLiteral("pelmo-server audit: wants show and an audit number"));
    out.Err(CommandHelp(QStringLiteral("audit")));
    return 2;
  }
  const TAuditHeader header = ReadHeader(store, id);
  if (!header.Found) {
    out.Err(QStringLiteral("pelmo-server: no audit %1 (see pelmo-server audits)").arg(id));
    return 1;
  }
  // Observations and transactions are loaded only once the header has confirmed that the audit
  // exists.
  const std::vector<TReceivedObservation> observations = store.AuditObservations(id);
  const std::vector<TReceivedTransaction> transactions = store.AuditTransactions(id);
  if (p.isSet(QStringLiteral("json"))) {
    QJsonArray obs, trans;
    for (const TReceivedObservation &o : observations)
      obs << ObservationJson(o);
    for (const TReceivedTransaction &t : transactions)
      trans << QJsonObject{{QStringLiteral("index"), t.Index},   {QStringLiteral("page"), t.Page},
                           {QStringLiteral("item"), t.Item},     {QStringLiteral("action"), t.Action},
                           {QStringLiteral("setting"), t.Setting}, {QStringLiteral("time"), t.Time}};
    const QJsonObject all{{QStringLiteral("header"), header.Json},
                          {QStringLiteral("observations"), obs},
                          {QStringLiteral("transactions"), trans}};
    // Indented JSON ends with a newline; trimmed drops it because each Out line gets its own line
    // end.
    out.Out(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented)).trimmed());
    return 0;
  }
  // Missing header fields read as defaults: an empty string for text, 0 for numbers, and a 0 day
  // count prints blank through DayCountText.
  const QJsonObject &h = header.Json;
  out.Out(QStringLiteral("Audit %1: %2").arg(id).arg(h.value(QStringLiteral("session_name")).toString()));
  const std::pair<const char *, QString> fields[] = {
      {"Received (UTC)", h.value(QStringLiteral("received")).toString()},
      {"Submitted by", h.value(QStringLiteral("submitted_by")).toString()},
      {"Observer ID", Num(h.value(QStringLiteral("observer_id")).toInteger())},
      {"Facility", h.value(QStringLiteral("facility")).toString()},
      {"Unit", QStringLiteral("%1 (ID %2)")
                   .arg(h.value(QStringLiteral("pca_name")).toString())
                   .arg(h.value(QStringLiteral("pca_id")).toInteger())},
      {"Started", DayCountText(h.value(QStringLiteral("created")).toDouble())},
      {"Completed", DayCountText(h.value(QStringLiteral("completed")).toDouble())},
      {"Elapsed", h.value(QStringLiteral("elapsed")).toString()},
      {"Compliance", QStringLiteral("%1 % (%2 of %3)")
                         .arg(Fixed(h.value(QStringLiteral("compliance")).toDouble()))
                         .arg(h.value(QStringLiteral("pass")).toInteger())
                         .arg(h.value(QStringLiteral("total")).toInteger())},
      {"Comment", h.value(QStringLiteral("comment")).toString()},
      {"Device", QStringLiteral("%1 %2").arg(h.value(QStringLiteral("os")).toString(),
                                             h.value(QStringLiteral("version")).toString())},
      {"Position", QStringLiteral("%1, %2")
                       .arg(h.value(QStringLiteral("latitude")).toDouble())
                       .arg(h.value(QStringLiteral("longitude")).toDouble())}};
  for (const auto &[label, value] : fields)
    out.Out(QStringLiteral("  %1: %2").arg(QLatin1String(label), value));
  out.Out(QString());
  out.Out(QStringLiteral("Observations (%1):").arg(observations.size()));
  QList<QStringList> rows{{QStringLiteral("  CELL"), QStringLiteral("HCP"), QStringLiteral("LETTER"),
                           QStringLiteral("FLAGS"), QStringLiteral("TIMER"), QStringLiteral("NOTE")}};
  for (const TReceivedObservation &o : observations) {
    // Shown only when a start exists and the end is not earlier; a difference of 2500 ms, divided
    // by 1000, gives '2.5 s'.
    const QString timer = o.TimerStart > 0 && o.TimerEnd >= o.TimerStart
                              ? QStringLiteral("%1 s").arg(MilliSecondsBetween(o.TimerEnd, o.TimerStart) / 1000.0)
                              : QString();
    // Line breaks become ' / ' so each observation keeps one table row; the copy leaves o.Note
    // unchanged.
    rows << QStringList{QStringLiteral("  ") + o.Cell, Num(o.HCP), Num(o.Letter), Flags(o), timer,
                        QString(o.Note).replace(QLatin1Char('\n'), QStringLiteral(" / "))};
  }
  PrintTable(out, rows);
  // Scratch pads follow the table, one line for each observation that has one, with line breaks
  // flattened the same way.
  for (const TReceivedObservation &o : observations)
    if (!o.ScratchPad.isEmpty())
      out.Out(QStringLiteral("  Scratch pad %1: %2").arg(o.Cell, QString(o.ScratchPad).replace(QLatin1Char('\n'), QStringLiteral(" / "))));
  out.Out(QString());
  out.Out(QStringLiteral("Transactions (%1):").arg(transactions.size()));
  QList<QStringList> trows{{QStringLiteral("  #"), QStringLiteral("PAGE"), QStringLiteral("ITEM"),
                            QStringLiteral("ACTION"), QStringLiteral("SETTING"), QStringLiteral("TIME")}};
  for (const TReceivedTransaction &t : transactions)
    trows << QStringList{QStringLiteral("  ") + Num(t.Index), Num(t.Page), Num(t.Item), Num(t.Action), t.Setting,
                         DayCountText(t.Time)};
  PrintTable(out, trows);
  return 0;
}
