/*
 * Declares five builders that turn an audit object into summary text, plus helpers for a
 * compliance percentage and a numbered stripe attribute.
 */
#pragma once
#include <QString>

class TAuditObj;
struct ComplianceSubRecord;

QString BuildAuditSummary(TAuditObj *AuditObj);
QString BuildHCPTypeRows(TAuditObj *AuditObj);
QString BuildNotesBlock(TAuditObj *AuditObj);
QString BuildScratchPadRows(TAuditObj *AuditObj);
QString BuildObservationNoteRows(TAuditObj *AuditObj);
QString PercentText(const ComplianceSubRecord &sub);
QString StripeAttribute(int n, const QString &colour);
