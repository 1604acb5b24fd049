#pragma once
#include <QString>

QString GetDeviceName();          // environment variable COMPUTERNAME, "" when unset
QString GetDeviceManufacturer();  // "Microsoft"
QString GetDeviceModel();         // "Windows"
QString GetMACAddress();          // "00:1A:2B:3C:4D:5E"
