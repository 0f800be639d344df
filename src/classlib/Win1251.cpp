#include "classlib/Win1251.h"

#include <QList>
#include <QString>

namespace win1251 {

QString ToDisplay(std::string_view bytes) {
  QString out;
  out.resize(qsizetype(bytes.size()));
  QChar* dst = out.data();
  for (unsigned char b : bytes) *dst++ = QChar(Decode(b));
  return out;
}

AnsiString FromDisplay(const QString& text) {
  AnsiString out;
  out.reserve(std::size_t(text.size()));
  for (char32_t cp : text.toUcs4()) {
    const int byte = Encode(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

}  // namespace win1251
