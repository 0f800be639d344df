// The program's own texts: its window, commands, script runner, connection and activity log. Written
// readably here and turned into their Windows-1251 bytes by the compiler; code looks them up by name and
// never spells them again. The class library's texts are in classlib/ClassLibraryTexts.h
// (classlib_texts), the database layer's in db/DatabaseTexts.h (db_texts).
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

namespace texts {

// Main window
inline constexpr std::string_view kFormCaption = "Выполнение скриптов для баз данных"_w;
inline constexpr std::string_view kPathLabel = "Путь к БД:"_w;
inline constexpr std::string_view kProgressLabel = "Ход выполнения"_w;
inline constexpr std::string_view kButton1 = "Добавление глоб. поправок -2"_w;
inline constexpr std::string_view kButton2 = "Добавление глоб. поправок -1"_w;
inline constexpr std::string_view kBitBtn1 = "Открыть БД"_w;
inline constexpr std::string_view kBitBtn2 = "Старт !"_w;
inline constexpr std::string_view kOpenDialogFilter = "Файлы баз данных|*.gdb"_w;
inline constexpr std::string_view kOpenDialogInitialDir = "C:\\IBBases"_w;
inline constexpr std::string_view kOpenDialogFileName = "C:\\IBBases\\QUENTAB7_ZURA2009DUDEVAZIZ09.GDB"_w;

// Script runner
inline constexpr std::string_view kCountFirst = "обработанно 0 из "_w;  // sic: double "н" in the first text
inline constexpr std::string_view kCountDone = "обработано "_w;
inline constexpr std::string_view kCountOf = " из "_w;
inline constexpr std::string_view kSucceeded = " - Успешно! "_w;
inline constexpr std::string_view kLogLoading = "Загружаем файл: "_w;
inline constexpr std::string_view kLogProcessed = "Обработано запросов: "_w;
inline constexpr std::string_view kStatementFailed = "Ошибка выполнения запроса:  "_w;
// A run ended by a request to end the program: followed by the statements run, kCountOf and the total.
inline constexpr std::string_view kInterrupted = "Выполнение прервано после запроса "_w;

// Correction commands
inline constexpr std::string_view kCheckQuery =
    "select * from N_POPR where KOD_UNIV like 'У-%' or KOD_UNIV like 'М-%' or KOD_UNIV like 'Р-%' or "
    "KOD_UNIV like 'П-%'"_w;
inline constexpr std::string_view kAlreadyCorrected =
    "В этой базе данных уже есть глобальные поправки. Для продолжения работы нажмите кнопку -2"_w;
inline constexpr std::string_view kScriptButton1 = "script.txt"_w;
inline constexpr std::string_view kScriptButton2 = "script1.txt"_w;
inline constexpr std::string_view kScriptBitBtn2 = "script2.txt"_w;

// Connection
inline constexpr std::string_view kConnectFailed = "Ошибка соединения!"_w;
inline constexpr std::string_view kLogConnected = "Работаем с базой: "_w;
inline constexpr std::string_view kLogConnectFailed = "Ошибка соединения с базой: "_w;

// Activity log
inline constexpr std::string_view kLogFileName = "logscripts.txt"_w;

}  // namespace texts
