// The program's fixed texts must be exactly the Windows-1251 bytes of their Russian wording. The
// expected bytes are made here by glibc's own converter from the wording, independently of the
// compile-time table the program uses.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>

#include <string>

#include "classlib/Win1251.h"
#include "texts/SystemTexts.h"

namespace {

std::string Iconv(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error("not convertible");
  out.resize(out.size() - dstLeft);
  return out;
}

std::string ToCp1251(const std::string& utf8) { return Iconv(utf8, "CP1251", "UTF-8"); }

struct FixedText {
  const char* name;
  std::string_view actual;
  const char* wording;  // UTF-8
};

class SystemTexts : public ::testing::TestWithParam<FixedText> {};

TEST_P(SystemTexts, AreTheWin1251BytesOfTheirWording) {
  const FixedText& t = GetParam();
  EXPECT_EQ(std::string(t.actual), ToCp1251(t.wording)) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    All, SystemTexts,
    ::testing::Values(
        FixedText{"form caption", texts::kFormCaption, "Выполнение скриптов для баз данных"},
        FixedText{"path label", texts::kPathLabel, "Путь к БД:"},
        FixedText{"progress label", texts::kProgressLabel, "Ход выполнения"},
        FixedText{"Button1", texts::kButton1, "Добавление глоб. поправок -2"},
        FixedText{"Button2", texts::kButton2, "Добавление глоб. поправок -1"},
        FixedText{"BitBtn1", texts::kBitBtn1, "Открыть БД"},
        FixedText{"BitBtn2", texts::kBitBtn2, "Старт !"},
        FixedText{"dialog filter", texts::kOpenDialogFilter, "Файлы баз данных|*.gdb"},
        FixedText{"dialog folder", texts::kOpenDialogInitialDir, "C:\\IBBases"},
        FixedText{"dialog file", texts::kOpenDialogFileName, "C:\\IBBases\\QUENTAB7_ZURA2009DUDEVAZIZ09.GDB"},
        FixedText{"first count", texts::kCountFirst, "обработанно 0 из "},
        FixedText{"count", texts::kCountDone, "обработано "},
        FixedText{"count of", texts::kCountOf, " из "},
        FixedText{"success", texts::kSucceeded, " - Успешно! "},
        FixedText{"log loading", texts::kLogLoading, "Загружаем файл: "},
        FixedText{"log processed", texts::kLogProcessed, "Обработано запросов: "},
        FixedText{"statement failed", texts::kStatementFailed, "Ошибка выполнения запроса:  "},
        FixedText{"check query", texts::kCheckQuery,
                  "select * from N_POPR where KOD_UNIV like 'У-%' or KOD_UNIV like 'М-%' or KOD_UNIV like "
                  "'Р-%' or KOD_UNIV like 'П-%'"},
        FixedText{"refusal", texts::kAlreadyCorrected,
                  "В этой базе данных уже есть глобальные поправки. Для продолжения работы нажмите кнопку -2"},
        FixedText{"script of Button1", texts::kScriptButton1, "script.txt"},
        FixedText{"script of Button2", texts::kScriptButton2, "script1.txt"},
        FixedText{"script of BitBtn2", texts::kScriptBitBtn2, "script2.txt"},
        FixedText{"connect failed", texts::kConnectFailed, "Ошибка соединения!"},
        FixedText{"log connected", texts::kLogConnected, "Работаем с базой: "},
        FixedText{"log connect failed", texts::kLogConnectFailed, "Ошибка соединения с базой: "},
        FixedText{"log file", texts::kLogFileName, "logscripts.txt"}),
    [](const auto& row) {
      std::string name = row.param.name;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(SystemTexts, CheckQueryUsesCyrillicCapitalsNotLatinLookalikes) {
  const std::string_view q = texts::kCheckQuery;
  for (const char* prefix : {"'\xD3-%'", "'\xCC-%'", "'\xD0-%'", "'\xCF-%'"})
    EXPECT_NE(q.find(prefix), std::string_view::npos) << prefix;
  EXPECT_EQ(q.find("'M-%'"), std::string_view::npos);
  EXPECT_EQ(q.find("'P-%'"), std::string_view::npos);
  EXPECT_EQ(q.find(':'), std::string_view::npos) << "the check query must hold no parameter marker";
}

TEST(Win1251Table, MatchesTheSystemConverterForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;  // no character in this code page; glibc rejects it
    const std::string byte(1, char(b));
    const std::string utf8 = Iconv(byte, "UTF-8", "CP1251");
    EXPECT_EQ(win1251::ToDisplay(byte).toStdString(), utf8) << "byte " << b;
    EXPECT_EQ(win1251::FromDisplay(QString::fromStdString(utf8)), byte) << "byte " << b;
  }
}

TEST(Win1251Table, LetterCaseAgreesWithUnicodeForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const QChar c(win1251::Decode(static_cast<unsigned char>(b)));
    const auto expect = [&](QChar mapped) {
      const int byte = win1251::Encode(mapped.unicode());
      return static_cast<unsigned char>(byte < 0 ? b : byte);
    };
    EXPECT_EQ(win1251::ToUpper(static_cast<unsigned char>(b)), expect(c.toUpper())) << "byte " << b;
    EXPECT_EQ(win1251::ToLower(static_cast<unsigned char>(b)), expect(c.toLower())) << "byte " << b;
  }
}

TEST(Win1251Table, UnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(win1251::FromDisplay(QString::fromUtf8("a\u4E2D\u00E9b")), "a??b");
}

}  // namespace
