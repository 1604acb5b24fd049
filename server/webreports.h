#pragma once
// The read-only /reports page of pelmo-server and its CSV download
// (/reports.csv), behind the administrator password (HTTP Basic, user "admin"):
// compliance over time per unit as a line chart, per moment and per HCP type as
// bar charts with their 95 % intervals, and the latest audits. Server-rendered
// HTML with inline SVG and inline style: no script, nothing fetched elsewhere.
#include <QDate>
#include <QString>
#include "server/report.h"

namespace httplib {
struct Request;
struct Response;
}
class TServerStore;

struct TReportsQuery {
  QDate From, To;                          // both days included; null: open
  TReportPeriod Per = TReportPeriod::Month;  // week or month on the time axis
  TReportDimension By = TReportDimension::Unit;  // the CSV download's grouping
};

struct TLatestAudit {
  qint64 Row = 0;
  QString Received, Session, Auditor, Unit;
  double Created = 0;
  int Pass = 0, Total = 0;
};
std::vector<TLatestAudit> LatestAudits(TServerStore &store, const TReportData &names, int count);

// The whole page for data (already limited to the query's dates).
QString ReportsPageHtml(const QString &company, const TReportData &data, const std::vector<TLatestAudit> &latest,
                        const TReportsQuery &query);

// Answers /reports and /reports.csv: 401 without the administrator's
// credentials, 403 while no administrator password is set.
void ServeReportsPage(TServerStore &store, const QString &page, const httplib::Request &req, httplib::Response &res);
