/*
 * Test entry point: sets the default locale to en_US, creates the Qt application and a fresh data
 * directory, then runs the tests.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLocale>
#include "support/testenv.h"

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QCoreApplication app(argc, argv);
  testenv::NewDataDir();
  return RUN_ALL_TESTS();
}
