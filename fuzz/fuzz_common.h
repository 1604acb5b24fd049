#pragma once
// Shared set-up of the fuzz targets: a QCoreApplication and a private data
// directory (PELMO_DATA_DIR) that lives as long as the process.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzsupport {

inline QString InitEnvironment(int *argc, char ***argv)
{
  // The application object is never destroyed: tearing it down among the static
  // destructors at exit is not safe.
  static QCoreApplication *app = nullptr;
  static std::unique_ptr<QTemporaryDir> dataDir;
  if (!app) app = new QCoreApplication(*argc, *argv);
  if (!dataDir) {
    dataDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelmo-fuzz-XXXXXX"));
    if (!dataDir->isValid()) {
      std::fprintf(stderr, "cannot create a temporary data directory\n");
      std::abort();
    }
    qputenv("PELMO_DATA_DIR", QFile::encodeName(dataDir->path()));
  }
  return dataDir->path();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::abort();
  }
}

// When PELMO_FUZZ_SEEDS names a folder, the target writes its seed inputs there
// and the process ends; scripts/fuzz uses this to make the starting corpus.
inline QString SeedDirectory() { return qEnvironmentVariable("PELMO_FUZZ_SEEDS"); }

}  // namespace fuzzsupport
