#pragma once
// Shared set-up of the fuzz targets: a QCoreApplication and a private data
// directory (PELMO_DATA_DIR) that lives as long as the process.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// The start of every target (its LLVMFuzzerInitialize): the environment, setUp,
// then either the seed inputs (PELMO_FUZZ_SEEDS set: writeSeeds, and the process
// ends) or one warm-up input, so that one-time allocations are not taken for leaks.
inline void StartTarget(int *argc, char ***argv, const std::function<void()> &setUp,
                        const std::function<void(const QString &)> &writeSeeds,
                        const std::function<void(const QByteArray &)> &runOne, const QByteArray &warmUp)
{
  InitEnvironment(argc, argv);
  if (setUp)
    setUp();
  const QString seeds = SeedDirectory();
  if (!seeds.isEmpty()) {
    writeSeeds(seeds);
    std::exit(0);
  }
  runOne(warmUp);
}

// libFuzzer's input as bytes.
inline QByteArray Input(const uint8_t *data, size_t size)
{
  return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

}  // namespace fuzzsupport
