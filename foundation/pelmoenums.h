/*
 * Declares the program's shared enumerations, each with a one-byte underlying type, in namespace
 * Pelmo, where Q_ENUM_NS registers them with Qt's meta-object system. That registration is what
 * lets EnumName turn a value into its declared name at run time. The using-directive at the end
 * makes every type and value usable without the Pelmo prefix wherever this header is included.
 */
#pragma once
// The shared enumerations. Ordinals are stored in files and sent to the server:
// never reorder. Value names come from QMetaEnum (see EnumName below).
#include <QMetaEnum>
#include <QObject>
#include <QString>

namespace Pelmo {
// Q_NAMESPACE must come before every Q_ENUM_NS, and the header must pass through moc for the
// registrations to exist.
Q_NAMESPACE

enum TSyncMethod : quint8 { smorvanta = 0, smEmail = 1, smStandalone = 2 };
Q_ENUM_NS(TSyncMethod)

enum TConfigFormat : quint8 { cfNew = 0, cfLegacy = 1 };
Q_ENUM_NS(TConfigFormat)

enum TMomentMethod : quint8 { mmFour_Moments_Method = 0, mmFive_Moments_Method = 1, mmTwo_Moments_Method = 2 };
// Ordinals do not follow moment counts: four moments is 0, five is 1 and two is 2, so a legacy
// count goes through MomentMethodFromCount.
Q_ENUM_NS(TMomentMethod)

enum TProviderType : quint8 { ptStandard = 0, ptCustom = 1, ptGroup = 2 };
Q_ENUM_NS(TProviderType)

enum TDeviceType : quint8 { dtDesktop = 0, dtPhone = 1, dtTablet = 2 };
// The [Appliance] DeviceType default of 2 is the ordinal of dtTablet.
Q_ENUM_NS(TDeviceType)

enum TAuditAction : quint8 {
  aaStartAudit = 0, aaEndAudit = 1, aaHCP = 2, aaLetter = 3,
  aaBEFPAT = 4, aaBEFASP = 5, aaAFTBFL = 6, aaAFTPAT = 7, aaAFTTPS = 8,
  aaTimerStart = 9, aaTimerStop = 10, aaTimerReset = 11,
  aaRub = 12, aaWash = 13, aaRings = 14, aaGloves = 15, aaNails = 16, aaBracelets = 17,
  aaNote = 18, aaComment = 19, aaScratchpad = 20, aaSaveAudit = 21
};
Q_ENUM_NS(TAuditAction)

enum TPassFailState : quint8 { pfIncomplete = 0, pfFail = 1, pfPass = 2 };
Q_ENUM_NS(TPassFailState)

enum TIndicator : quint8 { iAll = 0, iOne = 1, iTwo = 2, iThree = 3, iFour = 4, iFive = 5 };
Q_ENUM_NS(TIndicator)

enum TWashType : quint8 { wtMissed = 0, wtRub = 1, wtWash = 2 };
Q_ENUM_NS(TWashType)

enum TNoteState : quint8 { nsDisabled = 0, nsNone = 1, nsAssigned = 2 };
Q_ENUM_NS(TNoteState)

enum TruvoOutputFileFormats : quint8 { mforvanta = 0, mfiScrub = 1, mfjustCleanYourHands = 2 };
Q_ENUM_NS(TruvoOutputFileFormats)

enum TResultCode : quint8 { rcOK = 0, rcError = 1, rcUnauthorized = 2, rcNetworkError = 3 };
Q_ENUM_NS(TResultCode)

enum TConnectedStatus : quint8 { csNot_Responding = 0, csOK = 1, csNot_Configured = 2 };
Q_ENUM_NS(TConnectedStatus)

enum TDeviceCodeStatus : quint8 {
  dcsIdle = 0, dcsWaitingForAdmin = 1, dcsApproved = 2, dcsExpired = 3,
  dcsRevoked = 4, dcsDenied = 5, dcsError = 6
};
Q_ENUM_NS(TDeviceCodeStatus)

enum TLoginMode : quint8 { lmDeviceCode = 0, lmPassword = 1 };
Q_ENUM_NS(TLoginMode)

// The value's name as declared ("dtTablet"); the ordinal in decimal for a value outside the type.
template <typename E>
QString EnumName(E value)
{
  // fromType accepts only enums registered with Q_ENUM or Q_ENUM_NS, so any other E fails to
  // compile.
  const QMetaEnum me = QMetaEnum::fromType<E>();
  const char *key = me.valueToKey(static_cast<int>(value));
  // valueToKey gives null for an ordinal with no declared name, so a TDeviceType holding 7 yields
  // "7".
  return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(value));
}

} // namespace Pelmo

using namespace Pelmo;
