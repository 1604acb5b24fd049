#pragma once
#include <QString>

QString EncryptPassword(const QString &Password);  // MD5Hex(Password + salt)
QString MD5Hex(const QString &Text);                // 32 upper-case hex digits
