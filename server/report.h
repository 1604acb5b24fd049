#pragma once
// Hand hygiene compliance over the received audits: passes, opportunities,
// percentage and its 95 % Wilson score interval, grouped by facility, unit,
// moment, HCP type or auditor and optionally by week or month. Each
// observation is judged by the device's own rule (ObservationState), so the
// organisation sees the figures the auditors saw.
#include <QDate>
#include <QMap>
#include <QString>
#include <vector>

class TServerStore;

enum class TReportDimension { Facility, Unit, Moment, HCPType, Auditor };
enum class TReportPeriod { None, Week, Month };

// Names from command lines and URLs ("facility", "unit", "moment", "hcp",
// "auditor"; "week", "month"); false for anything else.
bool ParseReportDimension(const QString &text, TReportDimension &value);
bool ParseReportPeriod(const QString &text, TReportPeriod &value);
QString ReportDimensionTitle(TReportDimension d);  // "Unit", "HCP type", ...

// Fewer opportunities than this make a figure not reliable.
constexpr qint64 kReliableOpportunities = 30;

struct TWilsonInterval {
  double Low = 0, High = 100;  // percent
};
// The 95 % Wilson score interval of passes out of n (0..100 %); n = 0 gives 0..100.
TWilsonInterval WilsonInterval(qint64 passes, qint64 n);

struct TComplianceFigure {
  qint64 Passes = 0;
  qint64 Opportunities = 0;
  double Percentage() const { return Opportunities > 0 ? 100.0 * Passes / Opportunities : 0.0; }
  TWilsonInterval Interval() const { return WilsonInterval(Passes, Opportunities); }
  bool Reliable() const { return Opportunities >= kReliableOpportunities; }
};

struct TReportRow {
  QString Group;      // facility, unit, moment, HCP type or auditor, by name
  qint64 GroupKey = 0;  // its ID (moment number, provider index, unit or auditor ID); facilities by name only
  QString Period;     // "2026-W11" or "2026-03"; "" without a period
  QDate PeriodStart;  // Monday of the week, first of the month; null without a period
  TComplianceFigure Figure;
};

// One observation as the report needs it: where and when it was made, and the
// flags the pass/fail rule reads.
struct TReportObservation {
  qint64 Audit = 0;
  double Created = 0;  // the audit's start, local day count
  qint32 Unit = -1;
  qint32 Auditor = 0;
  qint32 HCP = 0;      // provider index
  QString FacilityName, UnitName;  // as the device sent them
  bool BefPat = false, BefAsp = false, AftBfl = false, AftPat = false, AftTps = false;
  bool Rub = false, Wash = false;
};

struct TReportData {
  std::vector<TReportObservation> Observations;
  qint64 Audits = 0;
  // names from the organisation's configuration
  QMap<qint32, QString> Units, UnitFacility, Auditors, HCPTypes, Moments;
};

// The observations of the audits that started from..to (days included; a null
// date leaves that end open), with the catalog names. Of an audit stored in
// several versions only the latest counts.
TReportData LoadReportData(TServerStore &store, const QDate &from = {}, const QDate &to = {});

// The figures of data by one dimension, per period when asked, ordered by
// group (moments by number) and period.
std::vector<TReportRow> ComplianceReport(const TReportData &data, TReportDimension by,
                                         TReportPeriod per = TReportPeriod::None);
// All observations of data as one figure.
TComplianceFigure OverallCompliance(const TReportData &data);

// The report as CSV: a header line, then one line per row (percentages and
// interval bounds with one decimal; reliable "yes" or "no").
QString ReportCsv(const std::vector<TReportRow> &rows, TReportDimension by);
