/*
 * Checks the program's texts in three languages and the choice between them. Reason builds a
 * message in the form the log keeps; InChosenLanguage recognises that form and says it again in
 * the current language, which is how the failure box gets its text. The current language is state
 * shared by the whole process, so tests that change it hold a SpeakingIn that puts Simplified
 * Chinese back. The last tests cover how a language is picked from tags, Windows identifiers, the
 * control file and the build. Texts are GBK bytes, hence the escapes and the checks on lead and
 * trail bytes.
 */
#include "base/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/gbk.h"
#include "base/support_log.h"
#include "run/failure_box.h"
#include "run/startup.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeSystem;
using testing::FakeWindow;

constexpr Language kLanguages[] = {Language::SimplifiedChinese, Language::TraditionalChinese,
                                   Language::English};

// Sets the language for one test and puts the default back.
class SpeakingIn {
 public:
  // The destructor sets Simplified Chinese whatever was set in between, so a test may call
  // SetLanguage freely while the guard lives. Guards do not nest: an inner one would not bring
  // back the outer one's language.
  explicit SpeakingIn(Language language) { SetLanguage(language); }
  ~SpeakingIn() { SetLanguage(Language::SimplifiedChinese); }
};

// The placeholders a text uses: "%1".."%9" and "%S", each as often as it stands.
std::multiset<std::string> Placeholders(std::string_view text) {
  // A multiset, so that a translation using %1 twice does not pass for one using it once.
  std::multiset<std::string> found;
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    // A double-byte character is stepped over whole, since its second byte may itself look like a
    // lead byte and would then swallow the '%' after it. In "\xA3\xAC%1" the scan goes from 0 to 2
    // and finds "%1".
    if (IsGbkLeadByte(static_cast<unsigned char>(text[at]))) {
      ++at;
    } else if (text[at] == '%') {
      found.insert(std::string(text.substr(at, 2)));
      ++at;
    }
  }
  return found;
}

// True if each lead byte is followed by a valid trail byte. A text cut in the middle of a
// character would make the display take the next byte, or the end of the string, for the missing
// half.
bool WholeGbk(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!IsGbkLeadByte(static_cast<unsigned char>(text[at]))) continue;
    // A lead byte at the very end gets 0 as its trail, which the range check below refuses.
    const auto trail = static_cast<unsigned char>(at + 1 < text.size() ? text[at + 1] : 0);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    ++at;
  }
  return true;
}

TEST(Catalogue, EveryLanguageHasEveryTextWithTheSamePlaceholdersInWholeGbk) {
  for (std::size_t i = 0; i < kTextCount; ++i) {
    const auto id = static_cast<TextId>(i);
    const char* simplified = CatalogueText(Language::SimplifiedChinese, id);
    // Must stop the test on null: the Placeholders call below makes a string_view of this pointer,
    // which is undefined for null. The same holds for each translation.
    ASSERT_NE(simplified, nullptr) << TextName(id);
    for (const Language language : kLanguages) {
      const char* text = CatalogueText(language, id);
      ASSERT_NE(text, nullptr) << TextName(id) << " is missing in " << LanguageTag(language);
      EXPECT_NE(std::string_view(text), "") << TextName(id) << " in " << LanguageTag(language);
      EXPECT_TRUE(WholeGbk(text)) << TextName(id) << " in " << LanguageTag(language);
      // Reason fills the placeholders from a list of arguments, so a translation that lacks one
      // would lose a detail such as the file name. The order may differ between languages, as the
      // multisets compare only what occurs.
      EXPECT_EQ(Placeholders(text), Placeholders(simplified))
          << TextName(id) << " in " << LanguageTag(language);
    }
  }
}

// Every identifier is used by the program somewhere besides the catalogue: a text nobody shows is a text no
// translator should keep up.
TEST(Catalogue, EveryIdentifierIsUsedByTheProgram) {
  std::string sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(UPDATER_SOURCE_DIR "/src")) {
    const std::string name = entry.path().filename().string();
    // The catalogue's own files name the identifiers whether or not anything shows them, so
    // reading them would defeat the search.
    if (!entry.is_regular_file() || name == "catalogue.cpp" || name == "catalogue.h") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    sources += (std::ostringstream() << file.rdbuf()).str();
  }
  for (std::size_t i = 0; i < kTextCount; ++i) {
    // The search is for the qualified spelling, such as TextId::Preparing, so TextName has to
    // return the enumerator's name exactly as the sources write it.
    const std::string use = std::string("TextId::") + TextName(static_cast<TextId>(i));
    EXPECT_NE(sources.find(use), std::string::npos) << use << " is used nowhere in src";
  }
}

// The Simplified Chinese texts keep the bytes they have always had: the support log and the e2e cases read
// them.
TEST(Catalogue, TheSimplifiedCatalogueIsTodaysTexts) {
  // 开始准备升级...
  EXPECT_STREQ(CatalogueText(Language::SimplifiedChinese, TextId::Preparing),
               "\xBF\xAA\xCA\xBC\xD7\xBC\xB1\xB8\xC9\xFD\xBC\xB6...");
  // 恭喜，程序已经升级到最新版本
  EXPECT_STREQ(Text(TextId::Updated),
               "\xB9\xA7\xCF\xB2\xA3\xAC\xB3\xCC\xD0\xF2\xD2\xD1\xBE\xAD\xC9\xFD\xBC\xB6"
               "\xB5\xBD\xD7\xEE\xD0\xC2\xB0\xE6\xB1\xBE");
  // 共尝试下载 3 次,均未成功。
  EXPECT_EQ(Reason(TextId::Attempts, {"3"}),
            "\xB9\xB2\xB3\xA2\xCA\xD4\xCF\xC2\xD4\xD8 3 \xB4\xCE,\xBE\xF9\xCE\xB4\xB3\xC9\xB9\xA6\xA1\xA3");
  // 下载的文件与升级列表不符(大小或校验值不对),可能已被改动:a.dll
  EXPECT_EQ(
      Reason(TextId::FileAltered, {"a.dll"}),
      "\xCF\xC2\xD4\xD8\xB5\xC4\xCE\xC4\xBC\xFE\xD3\xEB\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xB2\xBB\xB7\xFB("
      "\xB4\xF3\xD0\xA1\xBB\xF2\xD0\xA3\xD1\xE9\xD6\xB5\xB2\xBB\xB6\xD4),\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB"
      "\xB8\xC4\xB6\xAF:a.dll");
  // 代理服务器 p:8080 拒绝建立到 h:443 的隧道: HTTP/1.1 403 Forbidden
  EXPECT_EQ(Reason(TextId::ProxyTunnelRefused, {"p:8080", "h:443", "HTTP/1.1 403 Forbidden"}),
            "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 p:8080 \xBE\xDC\xBE\xF8\xBD\xA8\xC1\xA2\xB5\xBD h:443 "
            "\xB5\xC4\xCB\xED\xB5\xC0: HTTP/1.1 403 Forbidden");
}

// The log keeps what it always said: each reason's logged pattern is the Simplified Chinese text where that
// was Chinese, else the English one (the server's status line stays bare); the Simplified box has Chinese for
// every reason.
TEST(Catalogue, TheLogKeepsItsTextsWhileTheSimplifiedBoxSaysEveryReasonInChinese) {
  // Relies on the reasons standing together at the end of TextId, from kFirstReason up to
  // kTextCount. A text added after them is held to the rules for reasons too.
  for (auto i = static_cast<std::size_t>(kFirstReason); i < kTextCount; ++i) {
    const auto id = static_cast<TextId>(i);
    const std::string_view simplified = CatalogueText(Language::SimplifiedChinese, id);
    const std::string_view logged = LoggedText(id);
    if (id != TextId::ServerAnswer) {
      EXPECT_TRUE(logged == simplified || logged == CatalogueText(Language::English, id)) << TextName(id);
    }
    // One double-byte character is enough to count as Chinese; file names, numbers and punctuation
    // in the same text may stay ASCII.
    EXPECT_TRUE(
        std::ranges::any_of(simplified, [](char c) { return IsGbkLeadByte(static_cast<unsigned char>(c)); }))
        << TextName(id) << " is not Chinese in the Simplified catalogue";
  }
  EXPECT_EQ(Reason(TextId::CannotOpenFile, {"C:\\App\\a.dll", "Access is denied."}),
            "Cannot open file \"C:\\App\\a.dll\": Access is denied.");
  // The pattern supplies "HTTP/" itself, so the arguments are the version and the rest of the
  // status line. This is why a bare status line in a log can be recognised as this reason.
  EXPECT_EQ(Reason(TextId::ServerAnswer, {"1.1", "404 Not Found"}), "HTTP/1.1 404 Not Found");
  EXPECT_STREQ(LoggedText(TextId::EntryDevice), "a device name");
}

TEST(Catalogue, TextFollowsTheChosenLanguage) {
  SpeakingIn english(Language::English);
  EXPECT_STREQ(Text(TextId::StartButton), "Start Update");
  // Changes the language while the guard is alive; Text must follow at once, and the guard's
  // destructor still restores the default.
  SetLanguage(Language::TraditionalChinese);
  EXPECT_STREQ(Text(TextId::StartButton), "\xE9\x5F\xCA\xBC\xC9\xFD\xBC\x89");  // 開始升級
}

// A logged failure said again in the chosen language; the log's form is what the Simplified catalogue gives.
TEST(Catalogue, FailureReasonsAreSaidAgainInTheChosenLanguage) {
  // Serves both as a message of its own and as an argument to CannotInstall, to show that a reason
  // nested in another is translated too. The system's phrase inside it matches no reason and stays
  // as logged.
  const std::string cannotWrite =
      Reason(TextId::CannotWriteFile, {"C:\\App\\b.dll", "There is not enough space."});
  // The logged column is mostly made by Reason, before any guard changes the language. A message
  // is taken apart at "\r", so each paragraph or line is matched on its own and one that fits no
  // pattern passes through unchanged. Where several patterns fit, the more specific must win:
  // InTheWay also begins with "Cannot install", yet must not be read as CannotInstall. Simplified
  // Chinese is not a plain copy either: English reasons are translated, while Chinese ones must
  // come out byte for byte the same.
  const struct {
    const char* what;
    Language language;
    std::string logged;
    std::string expected;
  } cases[] = {
      {"an English reason in English", Language::English, cannotWrite, cannotWrite},
      {"a Chinese reason in English", Language::English, Reason(TextId::FileAltered, {"a.dll"}),
       "A downloaded file does not match the update list (wrong size or checksum) and may have been altered: "
       "a.dll"},
      {"a reason inside a reason", Language::English, Reason(TextId::CannotInstall, {"b.dll", cannotWrite}),
       "Cannot install b.dll: " + cannotWrite},
      {"each paragraph on its own", Language::English,
       Reason(TextId::ListUnsigned) + "\r\r" + Reason(TextId::Attempts, {"4"}),
       "The update list is not signed by the publisher and cannot be used.\r\r"
       "The download was tried 4 times, without success."},
      {"the longer pattern wins", Language::TraditionalChinese,
       Reason(TextId::ConnectTimedOut, {"h:80", "60 s"}),
       "\x9F\x6F\xB7\xA8\xDF\x42\xBE\x80\xB5\xBD h:80: 60 s \x83\xC8\x9B\x5D\xD3\xD0\xBB\xD8\x91\xAA"},
      {"a message no reason makes", Language::TraditionalChinese, "Operation aborted", "Operation aborted"},
      {"a server's status line", Language::English, "HTTP/1.1 404 Not Found",
       "The server answered HTTP/1.1 404 Not Found"},
      {"a status line inside a proxy's answer is not said twice", Language::English,
       Reason(TextId::ProxyAnswered, {"p:8080", "HTTP/1.1 502 Bad Gateway"}),
       "The proxy server p:8080 answered: HTTP/1.1 502 Bad Gateway"},
      {"the install step's refusal with a list entry's", Language::TraditionalChinese,
       Reason(TextId::ListNamesEntry, {LoggedText(TextId::EntryOutside), "..\\x.dll"}),
       // 升級清單列出了不允許的項目(程式資料夾以外的檔案): ..\x.dll
       "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xC1\xD0\xB3\xF6\xC1\xCB\xB2\xBB\xD4\xCA\xD4\x53\xB5\xC4\xED\x97"
       "\xC4\xBF(\xB3\xCC\xCA\xBD\xD9\x59\xC1\xCF\x8A\x41\xD2\xD4\xCD\xE2\xB5\xC4\x99\x6E\xB0\xB8): "
       "..\\x.dll"},
      {"each line on its own", Language::TraditionalChinese,
       Reason(TextId::CannotWriteJournal, {"C:\\App\\Update\\j"}) + "\r" + LoggedText(TextId::NotRestored) +
           "\rC:\\App\\a.dll: denied",
       // 無法寫入安裝日誌 "C:\App\Update\j", 這些檔案無法還原:, the line as logged
       "\x9F\x6F\xB7\xA8\x8C\x91\xC8\xEB\xB0\xB2\xD1\x62\xC8\xD5\xD5\x49 \"C:\\App\\Update\\j\"\r"
       "\xDF\x40\xD0\xA9\x99\x6E\xB0\xB8\x9F\x6F\xB7\xA8\xDF\x80\xD4\xAD:\rC:\\App\\a.dll: denied"},
      {"a file in the way is more than a failed install", Language::English,
       Reason(TextId::InTheWay, {"a.dll", "C:\\App\\a.dll.old"}),
       "Cannot install a.dll: \"C:\\App\\a.dll.old\" is in the way and cannot be deleted"},
      {"an English reason in Simplified Chinese, the system's phrase as logged", Language::SimplifiedChinese,
       Reason(TextId::CannotInstall, {"b.dll", cannotWrite}),
       // 无法安装 b.dll: 无法写入文件 "C:\App\b.dll": There is not enough space.
       "\xCE\xDE\xB7\xA8\xB0\xB2\xD7\xB0 b.dll: \xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE "
       "\"C:\\App\\b.dll\": There is not enough space."},
      {"a Chinese reason in Simplified Chinese keeps its bytes", Language::SimplifiedChinese,
       Reason(TextId::FileAltered, {"a.dll"}) + "\r\r" + Reason(TextId::Attempts, {"4"}),
       Reason(TextId::FileAltered, {"a.dll"}) + "\r\r" + Reason(TextId::Attempts, {"4"})},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the default language is back before the next one starts.
    SpeakingIn language(c.language);
    EXPECT_EQ(InChosenLanguage(c.logged), c.expected) << c.what;
  }
}

TEST(Catalogue, TheFailureBoxSpeaksTheChosenLanguage) {
  SpeakingIn english(Language::English);
  FakeWindow window;
  // The box takes the logged form and does the translating itself; the caller passes no language.
  ShowFailureBox(window, Reason(TextId::ListExpired));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].caption, "System Message");
  EXPECT_EQ(window.boxes[0].text,
            "An error occurred during the update. The error was:\r\r"
            "The update list has expired and cannot be used. Please check the computer's date and time.");
  SetLanguage(Language::SimplifiedChinese);
  // The kind of entry is passed in its logged form, "a device name", and must come out in Chinese
  // inside the translated sentence, while the file name NUL.txt stays as it is.
  ShowFailureBox(window, Reason(TextId::ListNamesEntry, {LoggedText(TextId::EntryDevice), "NUL.txt"}));
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].caption, CatalogueText(Language::SimplifiedChinese, TextId::BoxCaption));
  // 升级列表列出了不允许的项目(设备名): NUL.txt
  EXPECT_EQ(window.boxes[1].text,
            CatalogueText(Language::SimplifiedChinese, TextId::ErrorIntro) +
                std::string(
                    "\r\r\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xC1\xD0\xB3\xF6\xC1\xCB\xB2\xBB\xD4\xCA\xD0\xED\xB5"
                    "\xC4\xCF\xEE\xC4\xBF(\xC9\xE8\xB1\xB8\xC3\xFB): NUL.txt"));
}

TEST(Language, TagsAndWindowsLanguageIdentifiers) {
  // Tags are matched without regard to case or to blanks around them. A bare "zh" gives nothing,
  // because it does not say which of the two Chinese scripts is meant.
  EXPECT_EQ(LanguageOfTag(" ZH-tw "), Language::TraditionalChinese);
  EXPECT_EQ(LanguageOfTag("en"), Language::English);
  EXPECT_EQ(LanguageOfTag("zh-CN"), Language::SimplifiedChinese);
  EXPECT_EQ(LanguageOfTag("zh"), std::nullopt);
  EXPECT_EQ(LanguageOfTag("fr"), std::nullopt);
  // In a Windows language identifier the low ten bits are the primary language and the rest the
  // sublanguage. 0x0804, 0x0404 and 0x0C04 all give 4, Chinese, so only the upper bits can tell
  // Simplified from Traditional. Whatever is not Chinese falls back to English, even 0x0411 and 0.
  const struct {
    std::uint16_t id;
    Language expected;
  } ids[] = {{0x0804, Language::SimplifiedChinese},
             {0x1004, Language::SimplifiedChinese},
             {0x0404, Language::TraditionalChinese},
             {0x0C04, Language::TraditionalChinese},
             {0x1404, Language::TraditionalChinese},
             {0x7C04, Language::TraditionalChinese},
             {0x0409, Language::English},
             {0x0411, Language::English},
             {0x0000, Language::English}};
  for (const auto& c : ids) EXPECT_EQ(LanguageOfUiId(c.id), c.expected) << std::hex << c.id;
}

class FixedUserLanguage : public UserLanguage {
 public:
  explicit FixedUserLanguage(std::uint16_t id) : id_(id) {}
  std::uint16_t UiLanguageId() override { return id_; }

 private:
  std::uint16_t id_;
};

class LogLines : public LogSink {
 public:
  // Ends each message with a newline, so that the comparison also shows how many messages were
  // written and in which order.
  void Write(std::string_view message) noexcept override { lines += std::string(message) + "\n"; }
  std::string lines;
};

TEST(Language, TheControlFileOverridesTheBuildWhichOverridesTheUser) {
  // A control file with an empty Language counts the same as no control file, and "auto" in the
  // build's setting passes the choice on to the user's language. A tag that is not supported costs
  // one extra log line and is then skipped, so in the last case "fr" is reported and 0x0804
  // decides.
  const struct {
    const char* control;  // the control file's Language, nullptr: no control file
    const char* build;
    std::uint16_t user;
    Language expected;
    const char* logged;
  } cases[] = {
      {nullptr, "auto", 0x0404, Language::TraditionalChinese,
       "language: zh-TW, from the user's interface language"},
      {"", "auto", 0x0409, Language::English, "language: en, from the user's interface language"},
      {"en", "zh-TW", 0x0804, Language::English, "language: en, from the control file's Language"},
      {nullptr, "zh-TW", 0x0409, Language::TraditionalChinese, "language: zh-TW, from the build's setting"},
      {"fr", "auto", 0x0804, Language::SimplifiedChinese,
       "language: the control file's Language fr is not zh-CN, zh-TW or en; ignored\n"
       "language: zh-CN, from the user's interface language"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    if (c.control)
      system.files["C:\\App\\Update\\update.txt"] = std::string("[RunData]\r\nLanguage=") + c.control;
    FixedUserLanguage user(c.user);
    LogLines log;
    {
      // The inner block ends the scope before log.lines is read, so the sink receives only what
      // ChooseLanguage logs.
      LogScope scope(log);
      EXPECT_EQ(ChooseLanguage(c.build, system, user), c.expected) << c.logged;
    }
    EXPECT_EQ(log.lines, std::string(c.logged) + "\n");
  }
}

}  // namespace
}  // namespace updater
