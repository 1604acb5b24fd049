#pragma once
// Talking to a test's pelmo-server the way devices do: Basic credentials, one
// request per call, and a sync file as a device posts it.
#include <httplib.h>
#include <QByteArray>
#include <QString>
#include <string>
#include "foundation/inifile.h"
#include "test_server_process.h"

namespace {

inline std::string Basic(const std::string &user, const std::string &password)
{
  return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

struct Answer {
  int status = -1;
  std::string body;
  std::string wwwAuthenticate;
};

inline Answer Call(const TestServer &server, const std::string &method, const std::string &target,
            const httplib::Headers &headers = {}, const std::string &body = {},
            const char *contentType = "text/plain")
{
  httplib::Client client("127.0.0.1", server.Port());
  httplib::Result r = method == "GET" ? client.Get(target.c_str(), headers)
                                      : client.Post(target.c_str(), headers, body, contentType);
  Answer a;
  if (r) {
    a.status = r->status;
    a.body = r->body;
    a.wwwAuthenticate = r->get_header_value("WWW-Authenticate");
  }
  return a;
}

inline TIniDocument Ini(const std::string &text)
{
  TIniDocument d;
  d.SetText(QString::fromStdString(text));
  return d;
}

// A sync file as the device posts it: two completed cells of provider 1, a
// two-line note, a scratch pad and a small transaction register.
inline std::string SyncFile(const std::string &name = "H0012-26C14080509-0", const std::string &observer = "12",
                     const std::string &pca = "101")
{
  return "[Header]\r\nOS=Win64\r\nVersion=1.0.0.1\r\nID=0\r\nName=" + name +
         "\r\nComment=night shift\r\nPCA=" + pca + "\r\nObserverID=" + observer +
         "\r\nCreated=46095.3368\r\nCompleted=46095.35\r\nPCAName=Intensive Care\r\n"
         "Facility=Northside General Hospital\r\nCompliance=50\r\nPass=1\r\nSync Time=46095.35\r\nTotal=2\r\n"
         "Elapsed Time=20 minutes\r\n\r\n"
         "[Position]\r\nLatitude=53.4\r\nLongitude=-2.99\r\n\r\n"
         "[Data]\r\n"
         "1:1=1|1|1|46095.34|46095.3401|0|0|0|0|0|0|1|0|0|0|0|0|0|46095.3368|46095.34|\r\n"
         "1:2=1|1|0|0|0|0|1|0|0|0|0|0|0|1|1|0|0|1|46095.3368|46095.341|\r\n\r\n"
         "[Notes1:2]\r\n0=first line\r\n1=second line\r\n\r\n"
         "[ScratchPad1:1]\r\n0=pad\r\n\r\n"
         "[Transaction]\r\n0=1|1|0||46095.3368|\r\n1=1|1|2|1|46095.337|\r\n\r\n";
}

} // namespace
