// "Edit XML File" on a 5 MB document against the XML library alone: the
// library loads and saves the document; the engine's document module loads
// it the way the statement does, changes one attribute and saves it through
// its temporary file, replace and re-indent. Prints figures; asserts nothing.
#include "commands/XmlDocument.h"
#include "common/Files.h"
#include "common/Text.h"

#include <pugixml.hpp>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string MakeDocument(size_t bytes) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n  <appSettings>\n";
  for (size_t i = 0; text.size() < bytes; ++i)
    text += "    <add key=\"Key" + std::to_string(i) + "\" value=\"Value number " + std::to_string(i) +
            "\">some text of the entry</add>\n";
  text += "  </appSettings>\n</configuration>\n";
  return text;
}

template <typename F>
double Best(int runs, F body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = qv::WithTrailingSlash(argc > 1 ? argv[1] : qv::TemporaryFolder());
  qv::CreateFolders(folder);
  const std::wstring file = folder + L"big.xml";
  const std::string document = MakeDocument(5u << 20);
  const int runs = 5;

  const double library = Best(runs, [&] {
    qv::WriteWholeFile(file, document);
    pugi::xml_document xml;
    xml.load_file(file.c_str(), pugi::parse_full);
    xml.save_file(file.c_str(), L"  ");
  });
  const double engine = Best(runs, [&] {
    qv::WriteWholeFile(file, document);
    qv::XmlDocument xml;
    xml.Load(file, false);
    xml.DocumentElement().ChildElements(L"appSettings").back().ChildElements(L"add").back().SetAttribute(L"value",
                                                                                                          L"changed");
    xml.Save(file, qv::XmlFormat::Indented, true);
  });
  DeleteFileW(file.c_str());
  std::printf("xml-edit: %.1f MB, library load+save %.3f s, Edit XML File path %.3f s, overhead %.2fx\n",
              document.size() / 1048576.0, library, engine, engine / library);
  return 0;
}
