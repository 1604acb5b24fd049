#pragma once
// The one atomic-write helper: every file the program writes goes through here
// (write to a temporary file beside the target, then rename over it).
#include <QByteArray>
#include <QString>

// Writes data to path atomically. Returns false and fills *error on failure;
// the old file, if any, is then unchanged.
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// The same without waiting for the disk: for a file that is made again from
// another whenever it is needed (the sync file made from an audit file). A
// reader sees the old file or the new one, never a half-written one.
bool WriteFileAtomicallyNoSync(const QString &path, const QByteArray &data, QString *error = nullptr);

// WriteFileAtomically, then an fsync of the folder, so that the rename itself survives a
// power cut (audit files: the only copy of an auditor's work).
bool WriteFileDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
