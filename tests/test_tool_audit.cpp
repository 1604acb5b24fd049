// pelmo-tool autofill, summary, convert and inspect, run as a separate program
// on the test's data directory.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"
#include "support/initext.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// The clinic standalone, its auditors with e-mail addresses, one HCP type in
// both layouts' lists.
testenv::TConfigBuilder Config()
{
  return testenv::TestClinic()
      .Set("Appliance", "SyncMethod", 2)
      .Set("AUD12", "Email", "alice@clinic.example")
      .Set("AUD13", "Email", "bob@clinic.example")
      .Set("HCP", "1", "Nurse")
      .LegacyHCPType(1, "Nurse");
}

using testenv::Tool;
using testenv::ToolRun;

// The tool prints the written file's path on stdout, so trailing whitespace and the newline are
// trimmed before the output is used as a path.
QString OutPath(const ToolRun &r) { return QString::fromUtf8(r.out).trimmed(); }

using testenv::SectionLines;

class ToolAudit : public ::testing::Test {
protected:
  // Each test gets a fresh data directory holding the configuration above, so files and audit
  // counts never carry over from an earlier test.
  void SetUp() override
  {
    testenv::NewDataDir();
    Config().Write();
  }
};

TEST_F(ToolAudit, AutofillThenSummaryConvertAndInspect)
{
  // With no options, autofill writes a new audit into the data directory and prints its full path.
  const ToolRun fill = Tool({QStringLiteral("autofill")});
  ASSERT_EQ(fill.rc, 0) << fill.err.constData();
  const QString path = OutPath(fill);
  const QFileInfo info(path);
  EXPECT_TRUE(info.isFile());
  EXPECT_EQ(info.absolutePath(), QFileInfo(testenv::DataDir()).absoluteFilePath());
  // The default autofill names its file with the prefix H0012-, while the next test shows that
  // --auditor 1 gives H0013-.
  EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("H0012-"))) << qPrintable(info.fileName());
  // The trailing -0 is the clash counter: a second file with the same base name would end in -1
  // instead.
  EXPECT_TRUE(info.fileName().endsWith(QStringLiteral("-0.ruvo")));
  {
    // The object is built in this process, not in the tool's, so the count shows that the tool
    // left exactly one audit waiting to sync in the shared data directory.
    TAuditObj check;
    EXPECT_EQ(check.AuditsToSync(), 1);
  }

  // summary: exactly the report text.
  const ToolRun summary = Tool({QStringLiteral("summary"), path});
  ASSERT_EQ(summary.rc, 0) << summary.err.constData();
  {
    TAuditObj loaded;
    ASSERT_TRUE(loaded.LoadFromStream(path).Loaded);
    // The tool's stdout must match, byte for byte, the summary the library builds from the same
    // file loaded here, so both go through the same report code.
    EXPECT_EQ(QString::fromUtf8(summary.out), BuildAuditSummary(&loaded));
  }
  EXPECT_TRUE(summary.err.isEmpty());

  // convert: the account's sync method (standalone here) and the auditor's e-mail by default.
  const ToolRun convert = Tool({QStringLiteral("convert"), path});
  ASSERT_EQ(convert.rc, 0) << convert.err.constData();
  const QString syncPath = OutPath(convert);
  // The .ruvo suffix is five characters, so dropping them and adding .larkspen gives the sync
  // file's name; for example, a path ending H0012-…-0.ruvo becomes H0012-…-0.larkspen beside it.
  EXPECT_EQ(syncPath, path.left(path.size() - 5) + QStringLiteral(".larkspen"));
  QByteArray sync = testenv::ReadFile(syncPath);
  EXPECT_TRUE(SectionLines(sync, "Header").contains("Total=150"));
  EXPECT_EQ(SectionLines(sync, "Data").size(), 150);
  // Comparing QLists checks both order and content, so the Sync section must hold exactly these
  // two lines, with Email first.
  EXPECT_EQ(SectionLines(sync, "Sync"), (QList<QByteArray>{"Email=alice@clinic.example", "FileFormat=0"}));
  EXPECT_EQ(SectionLines(sync, "HCP Types"), QList<QByteArray>{"1=Nurse"});

  const ToolRun overridden =
      Tool({QStringLiteral("convert"), path, QStringLiteral("--email"), QStringLiteral("desk@clinic.example")});
  ASSERT_EQ(overridden.rc, 0);
  // The override run writes to the same sync path and replaces the earlier file, so it is read
  // again before checking the new e-mail.
  sync = testenv::ReadFile(syncPath);
  EXPECT_EQ(SectionLines(sync, "Sync").value(0), QByteArray("Email=desk@clinic.example"));

  // inspect: the load result, the header, every stored cell and the register.
  const ToolRun inspect = Tool({QStringLiteral("inspect"), path});
  ASSERT_EQ(inspect.rc, 0) << inspect.err.constData();
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(inspect.out, &parseError);
  ASSERT_EQ(parseError.error, QJsonParseError::NoError) << qPrintable(parseError.errorString());
  const QJsonObject root = doc.object();
  EXPECT_TRUE(root.value(QStringLiteral("loaded")).toBool());
  EXPECT_EQ(root.value(QStringLiteral("observed")).toInt(), 150);
  EXPECT_EQ(root.value(QStringLiteral("pass")).toInt(), 100);
  EXPECT_TRUE(root.value(QStringLiteral("log")).toArray().isEmpty());
  const QJsonObject header = root.value(QStringLiteral("header")).toObject();
  // The header stores the name without the .ruvo suffix, so adding the suffix back must give the
  // file's actual name.
  EXPECT_EQ(header.value(QStringLiteral("name")).toString() + QStringLiteral(".ruvo"), info.fileName());
  EXPECT_EQ(header.value(QStringLiteral("comment")).toString(),
            QStringLiteral("This is an autofill audit, and does not contain any real data."));
  // Auditor 0 is the one autofill uses when --auditor is not given.
  EXPECT_EQ(header.value(QStringLiteral("auditor")).toInt(), 0);
  const QJsonArray cells = root.value(QStringLiteral("cells")).toArray();
  ASSERT_EQ(cells.size(), 150);
  const QJsonObject first = cells.at(0).toObject();
  EXPECT_EQ(first.value(QStringLiteral("page")).toInt(), 1);
  EXPECT_EQ(first.value(QStringLiteral("item")).toInt(), 1);
  EXPECT_TRUE(first.value(QStringLiteral("befpat")).toBool());
  EXPECT_EQ(first.value(QStringLiteral("notes")).toString(), QStringLiteral("Note 1-1"));
  const QJsonArray transactions = root.value(QStringLiteral("transactions")).toArray();
  // The register must not be empty before last() is called; the save is expected to be its final
  // entry, naming the file it saved.
  ASSERT_FALSE(transactions.isEmpty());
  const QJsonObject last = transactions.last().toObject();
  EXPECT_EQ(last.value(QStringLiteral("actionName")).toString(), QStringLiteral("aaSaveAudit"));
  EXPECT_EQ(last.value(QStringLiteral("action")).toInt(), 21);
  EXPECT_EQ(last.value(QStringLiteral("setting")).toString(), info.fileName());
}

TEST_F(ToolAudit, AutofillOptionsAndNameClashes)
{
  const ToolRun bob = Tool({QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("1")});
  ASSERT_EQ(bob.rc, 0);
  EXPECT_TRUE(QFileInfo(OutPath(bob)).fileName().startsWith(QStringLiteral("H0013-")));

  const ToolRun first = Tool({QStringLiteral("autofill"), QStringLiteral("--name"), QStringLiteral("Ward A-0")});
  const ToolRun second = Tool({QStringLiteral("autofill"), QStringLiteral("--name"), QStringLiteral("Ward A-0")});
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(second.rc, 0);
  EXPECT_EQ(QFileInfo(OutPath(first)).fileName(), QStringLiteral("Ward A-0.ruvo"));
  EXPECT_EQ(QFileInfo(OutPath(second)).fileName(), QStringLiteral("Ward A-1.ruvo"));
  TAuditObj check;
  EXPECT_EQ(check.AuditsToSync(), 3);
}

TEST_F(ToolAudit, FailuresAndUsageErrors)
{
  // An empty file, a short unreadable one, a missing path and a directory with an audit's
  // extension each fail at a different point of opening an audit.
  const QString empty = testenv::WriteDataFile(QStringLiteral("empty.ruvo"), QByteArray());
  const QString garbage = testenv::WriteDataFile(QStringLiteral("garbage.ruvo"), QByteArray("\x05\0\0\0pelmo"));
  const QString missing = testenv::DataDir() + QStringLiteral("/missing.ruvo");
  const QString folder = testenv::DataDir() + QStringLiteral("/folder.ruvo");
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    // The expected exit code: 1 when the named file cannot be used, 64 when the command line
    // itself is wrong.
    QStringList args;
    int rc;
    bool stdoutEmpty;
  } cases[] = {
      {{QStringLiteral("summary"), empty}, 1, true},
      {{QStringLiteral("summary"), missing}, 1, true},
      {{QStringLiteral("summary")}, 64, true},
      {{QStringLiteral("inspect"), missing}, 1, true},
      {{QStringLiteral("inspect")}, 64, true},
      {{QStringLiteral("convert")}, 64, true},
      // A file that is missing, no file, or does not load as an audit: nothing is written.
      {{QStringLiteral("convert"), missing}, 1, true},
      {{QStringLiteral("convert"), folder}, 1, true},
      {{QStringLiteral("convert"), empty, QStringLiteral("--method"), QStringLiteral("0")}, 1, true},
      {{QStringLiteral("convert"), garbage}, 1, true},
      {{QStringLiteral("convert"), empty, QStringLiteral("--method"), QStringLiteral("7")}, 64, true},
      {{QStringLiteral("convert"), empty, QStringLiteral("--email")}, 64, true},
      {{QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("x")}, 64, true},
      {{QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("2")}, 64, true},
      {{QStringLiteral("autofill"), QStringLiteral("extra")}, 64, true},
  };
  for (const Case &c : cases) {
    // The trace labels each failure with that case's command line.
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out.isEmpty(), c.stdoutEmpty);
    // Every failure, whether a usage error or a failed load, writes exactly one line to stderr.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
  }
  // No case may leave a sync file behind, including the convert cases that fail only after their
  // arguments were accepted.
  const QStringList syncFiles = QDir(testenv::DataDir()).entryList({QStringLiteral("*.larkspen")}, QDir::Files);
  EXPECT_TRUE(syncFiles.isEmpty()) << qPrintable(syncFiles.join(QLatin1Char(' ')));

  // inspect of a file that does not load still prints it, with the load result false.
  const ToolRun inspect = Tool({QStringLiteral("inspect"), empty});
  EXPECT_EQ(inspect.rc, 0);
  const QJsonObject root = QJsonDocument::fromJson(inspect.out).object();
  // Passing true as the default means a missing "loaded" key would also fail the check, so the key
  // must be present and false.
  EXPECT_FALSE(root.value(QStringLiteral("loaded")).toBool(true));
  EXPECT_TRUE(root.value(QStringLiteral("cells")).toArray().isEmpty());
}

// autofill prints the path only once the audit file is written.
TEST_F(ToolAudit, AutofillThatCannotWritePrintsNoPath)
{
  // A data directory that is a file: nothing can be written into it.
  const QString notADirectory = testenv::WriteDataFile(QStringLiteral("plain-file"), QByteArray("x"));
  // The data directory is pointed at a regular file for this one run only, then set back so later
  // tests find the real directory.
  qputenv("PELMO_DATA_DIR", QFile::encodeName(notADirectory));
  const ToolRun r = Tool({QStringLiteral("autofill")});
  qputenv("PELMO_DATA_DIR", QFile::encodeName(testenv::DataDir()));
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
  // The exit code is 1 rather than 64, because the arguments were valid and only the write failed.
  EXPECT_TRUE(r.err.contains("not written")) << r.err.constData();
}

// summary, convert, inspect and config read an audit and the configuration: they
// leave pelmo.ini as it was, bytes and modification time.
TEST_F(ToolAudit, ReadingCommandsNeverWriteTheConfiguration)
{
  // Autofill with --auditor 1 writes the settings that belong to the audit; the configuration is
  // then rewritten so it no longer matches them.
  const ToolRun fill = Tool({QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("1")});
  ASSERT_EQ(fill.rc, 0) << fill.err.constData();
  const QString path = OutPath(fill);
  // The device's own settings differ from the audit's (Last User 0, no facility
  // or unit keys), as after another session on the device.
  const QString ini = Config().Write();
  const QByteArray before = testenv::ReadFile(ini);
  QFile f(ini);
  // ReadWrite opens the file without truncating it, and the file must be open for setFileTime to
  // work.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Setting the modification time an hour back means that any rewrite during the loop, even one
  // with the same bytes, would show up as a changed time.
  const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
  ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  f.close();
  const QStringList commands[] = {
      {QStringLiteral("summary"), path},
      {QStringLiteral("convert"), path},
      {QStringLiteral("inspect"), path},
      {QStringLiteral("config")},
      {QStringLiteral("check"), QStringLiteral("http://127.0.0.1:1")},
  };
  for (const QStringList &args : commands) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const ToolRun r = Tool(args);
    // Any result other than 64 shows that the command was parsed and ran; check and convert may
    // fail in other ways, but the configuration must still be untouched afterwards.
    EXPECT_NE(r.rc, 64) << r.err.constData();
    EXPECT_EQ(testenv::ReadFile(ini), before);
    EXPECT_EQ(QFileInfo(ini).lastModified(), stamp);
  }
}

} // namespace
