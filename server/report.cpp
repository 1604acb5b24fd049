/*
 * Computes hand hygiene compliance figures from the stored audits. LoadReportData reads catalog
 * names from the organisation's configuration and, in one query, every observation of the latest
 * version of each headered audit in a date range. ComplianceReport and OverallCompliance then
 * judge each observation with ObservationState and count passes and opportunities, skipping
 * incomplete ones. ComplianceReport groups by one dimension and an optional week or month, and
 * ReportCsv turns its rows into CSV lines with Wilson intervals. No state is kept between calls:
 * each function works only on the TReportData it is given.
 */
#include "server/report.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <sqlite3.h>
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "model/auditrecord.h"
#include "model/compliance.h"
#include "server/admincli.h"
#include "server/serverstore.h"

namespace {

QString Num(qint64 v) { return QString::number(v); }

// Keeps only the calendar part of a day count; the time fields that DecodeDateTime fills are
// discarded.
QDate DateOfDayCount(double created)
{
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
  DecodeDateTime(created, y, m, d, h, n, s, z);
  return QDate(y, m, d);
}

// The reverse of DateOfDayCount at the start of the day; it is used for the query's range bounds.
double DayCountOf(const QDate &date) { return EncodeDate(date.year(), date.month(), date.day()); }

// Copies just the flags ObservationState reads, so the device's pass/fail rule can run on a report
// observation.
TAuditRecord AsRecord(const TReportObservation &o)
{
  TAuditRecord r;
  r.HCP = o.HCP;
  r.BEFPAT = o.BefPat;
  r.BEFASP = o.BefAsp;
  r.AFTBFL = o.AftBfl;
  r.AFTPAT = o.AftPat;
  r.AFTTPS = o.AftTps;
  r.RUB = o.Rub;
  r.WASH = o.Wash;
  return r;
}

// Label is what rows and CSV show, and Start orders the periods. Both stay empty for
// TReportPeriod::None, so all observations then share one period.
struct TPeriodKey {
  QString Label;
  QDate Start;
};

TPeriodKey PeriodOf(double created, TReportPeriod per)
{
  if (per == TReportPeriod::None)
    return {};
  const QDate day = DateOfDayCount(created);
  // A month's start is its first day.
  if (per == TReportPeriod::Month)
    return {QStringLiteral("%1-%2").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0')),
            QDate(day.year(), day.month(), 1)};
  // ISO weeks: the label uses the week-year, which differs from day.year() for early-January or
  // late-December days belonging to a neighbouring year's week. Start steps back to Monday; for
  // example a Thursday (dayOfWeek 4) gives addDays(-3).
  int weekYear = 0;
  const int week = day.weekNumber(&weekYear);
  return {QStringLiteral("%1-W%2").arg(weekYear).arg(week, 2, 10, QLatin1Char('0')),
          day.addDays(1 - day.dayOfWeek())};
}

QString Fixed(double v) { return QString::number(v, 'f', 1); }

} // namespace

// Matches case-insensitively against the fixed names. value is left untouched when nothing
// matches, so a caller can preset a default.
bool ParseReportDimension(const QString &text, TReportDimension &value)
{
  static const std::pair<const char *, TReportDimension> names[] = {
      {"facility", TReportDimension::Facility}, {"unit", TReportDimension::Unit},
      {"moment", TReportDimension::Moment},     {"hcp", TReportDimension::HCPType},
      {"auditor", TReportDimension::Auditor}};
  for (const auto &[n, d] : names)
    if (text.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
      value = d;
      return true;
    }
  return false;
}

bool ParseReportPeriod(const QString &text, TReportPeriod &value)
{
  // None has no name here, so it can only come from the caller's default.
  if (text.compare(QLatin1String("week"), Qt::CaseInsensitive) == 0)
    value = TReportPeriod::Week;
  else if (text.compare(QLatin1String("month"), Qt::CaseInsensitive) == 0)
    value = TReportPeriod::Month;
  else
    return false;
  return true;
}

QString ReportDimensionTitle(TReportDimension d)
{
  switch (d) {
  case TReportDimension::Facility: return QStringLiteral("Facility");
  case TReportDimension::Unit: return QStringLiteral("Unit");
  case TReportDimension::Moment: return QStringLiteral("Moment");
  case TReportDimension::HCPType: return QStringLiteral("HCP type");
  case TReportDimension::Auditor: return QStringLiteral("Auditor");
  }
  // Reached only for a value outside the enumeration.
  return QString();
}

// Wilson score: centre = (p + z²/2n) / (1 + z²/n), half width = z·sqrt(p(1−p)/n + z²/4n²) / (1 +
// z²/n), clipped to 0..1 and scaled to percent. Example: 8 passes of 10 give p = 0.8 and z²/n ≈
// 0.384, so centre ≈ 0.717 and half ≈ 0.227, about 49.0 to 94.3 %.
TWilsonInterval WilsonInterval(qint64 passes, qint64 n)
{
  // With no opportunities the interval is the whole range, the same as TWilsonInterval's defaults.
  if (n <= 0)
    return {0, 100};
  constexpr double z = 1.959963984540054;  // two-sided 95 %
  const double p = static_cast<double>(passes) / static_cast<double>(n);
  const double z2n = z * z / static_cast<double>(n);
  const double centre = (p + z2n / 2) / (1 + z2n);
  const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / (1 + z2n);
  return {std::max(0.0, centre - half) * 100, std::min(1.0, centre + half) * 100};
}

TReportData LoadReportData(TServerStore &store, const QDate &from, const QDate &to)
{
  TReportData data;
  TIniDocument d;
  d.SetText(store.Configuration());
  // Turns each "id=name" line of a section into a pair. The ID is the text before the first '=' (0
  // when not a number), and the name keeps everything after it, further '=' included.
  auto lines = [&d](const QString &section) {
    QList<std::pair<qint32, QString>> list;
    for (const QString &line : d.ReadSectionValues(section))
      list << std::make_pair(line.section(QLatin1Char('='), 0, 0).toInt(), line.section(QLatin1Char('='), 1));
    return list;
  };
  for (const auto &[id, name] : lines(QStringLiteral("PCA"))) {
    data.Units.insert(id, name);
    // A unit's facility name comes from the Name of the FAC<fid> section. It falls back to the
    // FACILITIES entry for fid, and then to empty.
    const qint32 fid = d.ReadInteger(QStringLiteral("PCA") + Num(id), QStringLiteral("FID"), 0);
    data.UnitFacility.insert(id, d.ReadString(QStringLiteral("FAC") + Num(fid), QStringLiteral("Name"),
                                              d.ReadString(QStringLiteral("FACILITIES"), Num(fid), QString())));
  }
  for (const auto &[id, name] : lines(QStringLiteral("Auditors")))
    data.Auditors.insert(id, name);
  for (const auto &[id, value] : lines(QStringLiteral("HCP"))) {
    const QString sec = QStringLiteral("HCP") + Num(id);
    // HCP types are keyed by provider index, not by the line's ID. Without ProviderIndex the
    // line's value read as a number serves; without Name the value itself does.
    data.HCPTypes.insert(d.ReadInteger(sec, QStringLiteral("ProviderIndex"), value.toInt()),
                         d.ReadString(sec, QStringLiteral("Name"), value));
  }
  // position counts the MOMENTS lines in order and is the default moment number. A number already
  // taken, or a moment with no name, is skipped, so the first named entry for each number wins.
  int position = 0;
  for (const auto &[id, value] : lines(QStringLiteral("MOMENTS"))) {
    ++position;
    const QString sec = QStringLiteral("MOM") + Num(id);
    const int number = d.ReadInteger(sec, QStringLiteral("Moment"), position);
    const QString name = d.ReadString(sec, QStringLiteral("Name"), QString());
    if (!name.isEmpty() && !data.Moments.contains(number))
      data.Moments.insert(number, name);
  }

  // An open end becomes a day count far outside any real date. The upper bound is the day after to
  // and is exclusive, so the whole of day to is included.
  const double lo = from.isValid() ? DayCountOf(from) : -1e9;
  const double hi = to.isValid() ? DayCountOf(to.addDays(1)) : 1e9;
  store.WithDatabase([&](sqlite3 *db) {
    sqlite3_stmt *s = nullptr;
    // one row per observation, the audit's columns only on its first row
    const char *sql =
        "SELECT a.id, a.created, a.pca_id, a.observer_id, a.facility, a.pca_name, o.hcp, o.bef_pat, o.bef_asp, "
        "o.aft_bfl, o.aft_pat, o.aft_tps, o.rub, o.wash "
        "FROM audits a JOIN observations o ON o.audit=a.id "
        "WHERE a.has_header=1 AND a.created>=? AND a.created<? "
        // an audit sent again with other content is kept as a new version: count the latest only
        "AND NOT EXISTS (SELECT 1 FROM audits b WHERE b.audit_key=a.audit_key AND b.upload_version>a.upload_version) "
        "ORDER BY a.id";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
    sqlite3_bind_double(s, 1, lo);
    sqlite3_bind_double(s, 2, hi);
    // Rows come ordered by audit id, so an audit's columns are read into proto once when the id
    // changes and copied into each of its observations. Audits therefore counts only audits that
    // have at least one observation.
    qint64 lastAudit = -1;
    TReportObservation proto;
    auto text = [s](int c) {
      return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    };
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const qint64 audit = sqlite3_column_int64(s, 0);
      if (audit != lastAudit) {
        lastAudit = audit;
        ++data.Audits;
        proto.Audit = audit;
        proto.Created = sqlite3_column_double(s, 1);
        proto.Unit = sqlite3_column_int(s, 2);
        proto.Auditor = sqlite3_column_int(s, 3);
        proto.FacilityName = text(4);
        proto.UnitName = text(5);
      }
      TReportObservation o = proto;
      o.HCP = sqlite3_column_int(s, 6);
      o.BefPat = sqlite3_column_int(s, 7);
      o.BefAsp = sqlite3_column_int(s, 8);
      o.AftBfl = sqlite3_column_int(s, 9);
      o.AftPat = sqlite3_column_int(s, 10);
      o.AftTps = sqlite3_column_int(s, 11);
      o.Rub = sqlite3_column_int(s, 12);
      o.Wash = sqlite3_column_int(s, 13);
      data.Observations.push_back(std::move(o));
    }
    sqlite3_finalize(s);
    // Anything but SQLITE_DONE means stepping stopped on an error. The statement is finalised
    // before the throw, so nothing stays prepared.
    if (rc != SQLITE_DONE)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
  });
  return data;
}

std::vector<TReportRow> ComplianceReport(const TReportData &data, TReportDimension by, TReportPeriod per)
{
  // (group order, group name, period start) -> row
  using Key = std::tuple<qint64, QString, QDate>;
  // The std::map keeps rows sorted by key: group order first (the moment number, 0 otherwise),
  // then group name, then period start.
  std::map<Key, TReportRow> rows;
  // Caches each audit's period, so PeriodOf decodes a date once per audit rather than once per
  // observation.
  QHash<qint64, TPeriodKey> periodOfAudit;
  auto add = [&](qint64 order, const QString &group, qint64 groupKey, const TPeriodKey &period, TPassFailState s) {
    // Incomplete observations are neither passes nor opportunities.
    if (s == pfIncomplete)
      return;
    TReportRow &row = rows[Key{order, group, period.Start}];
    row.Group = group;
    row.GroupKey = groupKey;
    row.Period = period.Label;
    row.PeriodStart = period.Start;
    ++row.Figure.Opportunities;
    if (s == pfPass)
      ++row.Figure.Passes;
  };
  for (const TReportObservation &o : data.Observations) {
    auto found = periodOfAudit.constFind(o.Audit);
    if (found == periodOfAudit.constEnd())
      found = periodOfAudit.insert(o.Audit, PeriodOf(o.Created, per));
    const TPeriodKey &period = *found;
    const TAuditRecord record = AsRecord(o);
    const TPassFailState all = ObservationState(record, iAll);
    switch (by) {
    case TReportDimension::Moment:
      // Here one observation can give up to five opportunities, one per moment, each judged with
      // that indicator. A moment missing from the configuration is named "Moment n".
      for (int m = 1; m <= 5; ++m)
        add(m, data.Moments.value(m, QStringLiteral("Moment %1").arg(m)), m, period,
            ObservationState(record, static_cast<TIndicator>(m)));
      break;
    case TReportDimension::Facility: {
      // Facility rows are keyed by name only (GroupKey 0), so units sharing a facility name merge
      // into one row. The configured name wins over the one the device sent.
      QString name = data.UnitFacility.value(o.Unit);
      if (name.isEmpty())
        name = o.FacilityName.isEmpty() ? QStringLiteral("(no facility)") : o.FacilityName;
      add(0, name, 0, period, all);
      break;
    }
    case TReportDimension::Unit: {
      // The configured unit name comes first, then the device's, then "Unit n". The group is
      // prefixed with the facility when one is known.
      QString name = data.Units.value(o.Unit, o.UnitName);
      if (name.isEmpty())
        name = QStringLiteral("Unit %1").arg(o.Unit);
      const QString facility = data.UnitFacility.value(o.Unit, o.FacilityName);
      add(0, facility.isEmpty() ? name : facility + QStringLiteral(" / ") + name, o.Unit, period, all);
      break;
    }
    case TReportDimension::HCPType:
      add(0, data.HCPTypes.value(o.HCP, QStringLiteral("HCP %1").arg(o.HCP)), o.HCP, period, all);
      break;
    case TReportDimension::Auditor:
      add(0, data.Auditors.value(o.Auditor, QStringLiteral("auditor %1").arg(o.Auditor)), o.Auditor, period, all);
      break;
    }
  }
  std::vector<TReportRow> list;
  list.reserve(rows.size());
  // Rows are moved out in the map's sorted order.
  for (auto &[key, row] : rows)
    list.push_back(std::move(row));
  return list;
}

// Unlike the Moment report, each observation counts once against iAll, so opportunities equal the
// number of complete observations.
TComplianceFigure OverallCompliance(const TReportData &data)
{
  TComplianceFigure f;
  for (const TReportObservation &o : data.Observations) {
    const TPassFailState s = ObservationState(AsRecord(o), iAll);
    if (s == pfIncomplete)
      continue;
    ++f.Opportunities;
    if (s == pfPass)
      ++f.Passes;
  }
  return f;
}

QString ReportCsv(const std::vector<TReportRow> &rows, TReportDimension by)
{
  // The first header is the dimension title in lower case with spaces as underscores, for example
  // "hcp_type"; every line ends in CRLF.
  QString csv = CsvLine({ReportDimensionTitle(by).toLower().replace(QLatin1Char(' '), QLatin1Char('_')),
                         QStringLiteral("period"), QStringLiteral("passes"), QStringLiteral("opportunities"),
                         QStringLiteral("percentage"), QStringLiteral("wilson_low"), QStringLiteral("wilson_high"),
                         QStringLiteral("reliable")}) +
                QStringLiteral("\r\n");
  for (const TReportRow &r : rows) {
    const TWilsonInterval w = r.Figure.Interval();
    csv += CsvLine({r.Group, r.Period, Num(r.Figure.Passes), Num(r.Figure.Opportunities),
                    Fixed(r.Figure.Percentage()), Fixed(w.Low), Fixed(w.High),
                    r.Figure.Reliable() ? QStringLiteral("yes") : QStringLiteral("no")}) +
           QStringLiteral("\r\n");
  }
  return csv;
}
