#include "foundation/pelmo.device.name.h"

#include <QByteArray>
#include <QString>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

QString GetDeviceName() { return qEnvironmentVariable("COMPUTERNAME"); }

QString GetDeviceManufacturer() { return QStringLiteral("Microsoft"); }

QString GetDeviceModel() { return QStringLiteral("Windows"); }

// The address of the first network adapter (in the system's order) that is
// not a loopback, as six upper-case hexadecimal pairs joined by ":". Read from
// the system's interface list directly, so the program needs no network
// library to start.
QString GetMACAddress()
{
  QString found = QStringLiteral("00:00:00:00:00:00");
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return found;
  for (const ifaddrs *i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
    if (link->sll_halen != 6)
      continue;
    const QString hw = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(link->sll_addr), 6).toHex(':').toUpper());
    if (hw != QLatin1String("00:00:00:00:00:00")) {
      found = hw;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}
