/*
 * Turns a text's id into its bytes: for the user in the current language, for the support log in
 * one fixed mix of languages. Lists of id and text pairs are laid out at compile time into tables
 * of pointers, one per language and one for the log, so a lookup at run time is plain indexing.
 * Where two lists feed one table, the second overrides the first, and an id that no list names
 * stays null. Text falls back to Simplified Chinese on such a null; the other lookups hand it on.
 * The numbered marks such as %1 are left in the texts for the caller to have filled. Chinese texts
 * are GBK bytes and the English ones plain ASCII, which GBK shares, so one code page reads them
 * all.
 */
#include "base/catalogue.h"

#include <array>
#include <span>
#include <string>

#include "base/texts.h"

namespace updater {
namespace {

// Texts made of others at compile time, so that a reason's logged pattern keeps the very bytes of the texts
// it was made of.
template <const char*... parts>
constexpr auto Joined() {
  // The fold adds the lengths of the parts and one byte for the terminator: kArg1Colon and kArg2
  // make 4 + 2 + 1 = 7 bytes. The braces zero the whole array, and since the loops below fill all
  // but the last byte, that zero ends the text and data() can be used as a C string.
  std::array<char, (std::char_traits<char>::length(parts) + ... + 1)> joined{};
  // The position runs on across the parts and is not reset between them. When the last part is
  // done it stands at the array's last index, the one kept for the terminator: 6 for the 7 bytes
  // of kArg1Colon and kArg2.
  std::size_t at = 0;
  // The parts are taken in the order of the template arguments, so that order is the order of the
  // words in the text. Nothing is put between them: a blank or colon must belong to one of the
  // parts.
  for (const char* part : {parts...}) {
    // Copying stops before each part's own terminator. Were it copied too, the joined text would
    // end for its readers after the first part. Bytes are moved without being looked at further,
    // and a GBK character has no zero byte, so double-byte characters come through whole.
    for (; *part != '\0'; ++part) joined[at++] = *part;
  }
  // The array is returned by value, so a pointer taken from the result of a direct call would
  // dangle as soon as the expression ends. The tables take their pointers from kJoined instead,
  // which keeps the array.
  return joined;
}
// One constant array for each distinct list of parts, alive as long as the program. That gives
// data() a fixed address, which the constexpr lists below need for their pointers, and it lets the
// pointers that the lookups return stay valid without an owner. Naming the same parts in the same
// order again yields the same array.
template <const char*... parts>
inline constexpr auto kJoined = Joined<parts...>();

// The marks are named arrays because a string literal cannot be a template argument, while an
// array with static storage can. In Attempts this one stands between the words before and after
// the number; in FileAltered and FileWithoutHash it comes last, directly after the Chinese words.
constexpr char kArg1[] = "%1";
// Without a blank of its own, for places where the neighbouring parts already separate it: after
// kArg1Colon it completes "%1: %2", and in the tunnel text it stands between the words before and
// after the target.
constexpr char kArg2[] = "%2";
// The leading blank separates the value from the words before it, since Joined adds none.
// ProxyLogonRefused and ProxyAnswered end with it, so their second value follows the Chinese words
// after one space.
constexpr char kSpaceArg2[] = " %2";
// Needed where a text already uses two values: ProxyTunnelRefused has the proxy as %1 and the
// tunnel's target as %2, so what follows at the end must be %3. Using kSpaceArg2 there would show
// the target twice and drop the last value.
constexpr char kSpaceArg3[] = " %3";
// Proxy address and separator in one part, with an ASCII colon and blank. ProxyUnreachable is its
// Chinese words, then this, then kArg2, and so ends in "%1: %2" like the English and Traditional
// Chinese texts of the same id.
constexpr char kArg1Colon[] = "%1: ";

// The reasons logged in English: the same bytes in the log and in the English catalogue.
constexpr char kListNamesEntry[] = "The update list names %1: %2";
// Takes a path and a reason, unlike CannotOpen, whose "Cannot open %1" has neither quotes nor a
// second value. The quotes show where a path with blanks begins and ends. The translations keep
// them, so whoever fills the text must not add quotes to the path.
constexpr char kCannotOpenFile[] = "Cannot open file \"%1\": %2";
// The path in %1 is not the file that failed to appear but the existing name next to which it was
// to be made. A reader should therefore look at the folder holding %1, and a caller must pass the
// neighbour's path, not that of the new file.
constexpr char kCannotCreateBeside[] = "Cannot create a file beside \"%1\": %2";
// Like kCannotOpenFile it expects the reason in %2, after a colon. Reasons such as FileEndsEarly,
// "it ends early", are lower-case clauses without a full stop, so that they can stand in that
// place. CannotRead is the shorter text for a caller that has no reason to give.
constexpr char kCannotReadFile[] = "Cannot read file \"%1\": %2";
// Has the same two values in the same places as the other file texts here, so a wrong id among
// them still gives a well-formed sentence and only blames the wrong step. CannotWrite is the form
// without a reason or quotes.
constexpr char kCannotWriteFile[] = "Cannot write file \"%1\": %2";
// Kept apart from kCannotWriteFile so that a log tells the two steps from each other: here the old
// content was to go, there new bytes were to be stored. Path and reason are in the same places in
// both.
constexpr char kCannotEmptyFile[] = "Cannot empty file \"%1\": %2";
// The path is that of the file to be replaced, so it names the place that was to get new content.
// The text has no room for the path of the replacement; a message that needs both files has
// kCannotCopy with its three values.
constexpr char kCannotReplaceFile[] = "Cannot replace file \"%1\": %2";
// Here the folder in %1 is itself what could not be made, while kCannotCreateBeside speaks of a
// file next to %1. Both take two values, so mixing up their ids would go unnoticed until somebody
// looked in the wrong place.
constexpr char kCannotCreateFolder[] = "Cannot create folder \"%1\": %2";
// The only one of these file texts with three values: source, target, reason, in that order. Both
// Chinese texts keep the same order and numbers. Passing the target first would give a sentence
// that reads well but reports a copy in the wrong direction, and passing only two values would
// leave the reason's place without one.
constexpr char kCannotCopy[] = "Cannot copy \"%1\" to \"%2\": %3";
// The name in %1 stands without quotes, in all three languages, unlike the paths in the file texts
// above. InTheWay starts with the same words but is a text of its own: there the second value is
// the path that blocks the installation, in quotes, and not a reason.
constexpr char kCannotInstall[] = "Cannot install %1: %2";
// The host meant here is a computer on the network whose name was looked up, not the host program
// that the updater closes and that WaitingForHostExit speaks of. It is separate from
// kCannotConnect because a name that cannot be found calls for another remedy than a machine that
// does not answer.
constexpr char kCannotFindHost[] = "Cannot find host %1: %2";
// For a connection attempt that failed with a reason to show in %2. An attempt that simply got no
// answer has kConnectTimedOut, which puts a time in the same place, so the two ids cannot be
// exchanged although both take two values.
constexpr char kCannotConnect[] = "Cannot connect to %1: %2";
// Begins with the same words as kCannotConnect, but %2 is the time waited, not a reason. The unit
// has to come with the value, since the pattern holds none; the same goes for the other texts here
// that say "within" or "for" a time.
constexpr char kConnectTimedOut[] = "Cannot connect to %1: no answer within %2";
// Speaks of silence: not one byte came during the time in %2. ReadTimedOutGet is the same sentence
// with "(GET %3)" after it, for a read that belongs to a known request. This shorter one must be
// used where there is no request to name, or the third mark would have no value.
constexpr char kReadTimedOut[] = "Read timed out: %1 sent nothing for %2";
// Speaks of the whole handshake being late, even if bytes kept coming, where kReadTimedOut speaks
// of silence. The two limits in bounds.h, kHandshakeLimitMs and kNoDataLimitMs, are both 60000 ms,
// so the time shown would not tell the cases apart; the wording has to.
constexpr char kHandshakeTimedOut[] = "Secure handshake with %1 not complete within %2";
// The second value is a piece of a sentence, not a name or number: texts such as StatusLineArrived
// and BodyComplete are worded to follow "before". With the former it reads "closed by %1 before
// the status line arrived". Rewording those pieces means checking them against this sentence, and
// in the Chinese texts too, where %2 stands in the middle of the sentence.
constexpr char kConnectionClosed[] = "Connection closed by %1 before %2 (GET %3)";
// Differs from kSecureConnect only by its verb: setting up here, making the connection there. Both
// Chinese catalogues give the two ids the very same words, so in a Chinese message box they look
// alike, and the log, which holds the English, is where the two can be told apart.
constexpr char kSecureSetup[] = "Cannot set up a secure connection to %1: %2";
// Its second value can be one of the clauses below, which begin in lower case and have no full
// stop for that purpose. With kTlsExpired the whole reads "Cannot make a secure connection to %1:
// the server's certificate has expired or is not yet valid".
constexpr char kSecureConnect[] = "Cannot make a secure connection to %1: %2";
// A clause without marks of its own, so it can be used as it stands, without being filled. It does
// not say which server it means; the sentence around it has to name it, as kSecureConnect does
// with its %1.
constexpr char kTlsUntrusted[] = "the server's certificate is not issued by a trusted authority";
// Gives neither the name that was wanted nor the one in the certificate. The wanted one can be
// read from the sentence around it; the other is not part of this message, so a caller with both
// names at hand has no mark here to put them in.
constexpr char kTlsNameMismatch[] = "the server's certificate is for another name";
// One text for both ends of a certificate's validity, so the reader cannot tell which end was
// missed. A computer clock that is far wrong can make a good certificate look like either.
// ListExpired is something else: it speaks of the update list's own expiry, and asks the user to
// check the date.
constexpr char kTlsExpired[] = "the server's certificate has expired or is not yet valid";
// Speaks of the server's certificate, withdrawn by the authority that issued it. ListRevokedKey
// sounds alike but is about the key that signed the update list. The two need different remedies,
// so neither text should be used for the other.
constexpr char kTlsRevoked[] = "the server's certificate has been revoked by its authority";
// The lowest accepted version is written out in the text and not passed as a value. If the
// program's minimum changes, this text and both Chinese ones, which also spell out TLS 1.2, have
// to be changed by hand with it.
constexpr char kTlsOldProtocol[] = "the server offers only an old protocol (TLS 1.2 or newer is required)";
// Limited to a close while the handshake was still going on. A close during a request has
// kConnectionClosed, and a secure connection that breaks off without its proper end has
// SecureSessionCut, so the three texts tell how far the connection had come.
constexpr char kTlsClosed[] = "the server closed the connection during the handshake";
// The one handshake clause with a mark, for a failure that none of the other clauses describes.
// When it is to stand in %2 of kSecureConnect, its own %1 must be filled first: that sentence has
// a %1 as well, the server, and two marks of the same number in one pattern would get the same
// value.
constexpr char kTlsHandshakeFailed[] = "the secure handshake failed (%1)";

// Ties a text to its id by name, so the lists can be in any order and may leave ids out; TableOf
// puts each text in its place. Adding a text means adding an entry to the list of each language
// that has words for it. A forgotten entry compiles and shows up only as the fallback language.
struct Entry {
  // Used as an index into a table of kTextCount pointers. The tables are computed by the compiler,
  // so an id outside that range is refused at compile time and cannot write past the end when the
  // program runs.
  TextId id;
  // A zero-terminated text that is not owned: the tables copy only this pointer, so it must point
  // to a literal, a constant or a kJoined array that lives as long as the program. No length is
  // kept. Marks in it carry numbers because translations may reorder them: InterimAnswers names %2
  // before %4 in English and %4 before %2 in Chinese.
  const char* text;
};

// The reasons logged in English stand in both the log's texts and the English catalogue.
constexpr Entry kLoggedInEnglish[] = {
    {TextId::ListNamesEntry, kListNamesEntry},
    {TextId::CannotOpenFile, kCannotOpenFile},
    {TextId::CannotCreateBeside, kCannotCreateBeside},
    {TextId::CannotReadFile, kCannotReadFile},
    {TextId::CannotWriteFile, kCannotWriteFile},
    {TextId::CannotEmptyFile, kCannotEmptyFile},
    {TextId::CannotReplaceFile, kCannotReplaceFile},
    {TextId::CannotCreateFolder, kCannotCreateFolder},
    {TextId::CannotCopy, kCannotCopy},
    {TextId::CannotInstall, kCannotInstall},
    {TextId::CannotFindHost, kCannotFindHost},
    {TextId::CannotConnect, kCannotConnect},
    {TextId::ConnectTimedOut, kConnectTimedOut},
    {TextId::ReadTimedOut, kReadTimedOut},
    {TextId::HandshakeTimedOut, kHandshakeTimedOut},
    {TextId::ConnectionClosed, kConnectionClosed},
    {TextId::SecureSetup, kSecureSetup},
    {TextId::SecureConnect, kSecureConnect},
    {TextId::TlsUntrusted, kTlsUntrusted},
    {TextId::TlsNameMismatch, kTlsNameMismatch},
    {TextId::TlsExpired, kTlsExpired},
    {TextId::TlsRevoked, kTlsRevoked},
    {TextId::TlsOldProtocol, kTlsOldProtocol},
    {TextId::TlsClosed, kTlsClosed},
    {TextId::TlsHandshakeFailed, kTlsHandshakeFailed},
    {TextId::EmptyStatusLine, "Empty status line from %1 (GET %2)"},
    {TextId::InterimAnswers, "%1 sent more than %2 interim answers (%3) to GET %4"},
    {TextId::RangeStartsOver, "%1 answered GET %2 from byte %3 with the range '%4'; the file starts over"},
    {TextId::MalformedResponse, "Malformed response from %1 to GET %2: %3"},
    {TextId::HeadTooSlow, "Response head from %1 not complete within %2 (GET %3)"},
    {TextId::TooSlow,
     "Download too slow: %1 sent %2 bytes in the last %3, below the floor of %4 bytes per %3 (GET %5)"},
    {TextId::ReadTimedOutGet, "Read timed out: %1 sent nothing for %2 (GET %3)"},
    {TextId::LineTooLong, "Response line from %1 is longer than %2 bytes (GET %3)"},
    {TextId::BodyAnnouncedListed,
     "%1 announces a body of %2 bytes for GET %3; the update list gives %4 bytes"},
    {TextId::BodyAnnouncedCap, "%1 announces a body of %2 bytes for GET %3; at most %4 bytes are accepted"},
    {TextId::BodyBeyondListed, "%1 sent more than the %2 bytes the update list gives (GET %3)"},
    {TextId::BodyBeyondCap, "%1 sent more than the %2 bytes accepted (GET %3)"},
    {TextId::CannotServeUrl, "Cannot serve the URL %1: %2"},
    {TextId::UrlScheme, "only http and https are supported"},
    {TextId::UrlInvalidHost, "invalid host"},
    {TextId::UrlNoHost, "no host"},
    {TextId::UrlInvalidPort, "invalid port"},
    {TextId::CannotOpen, "Cannot open %1"},
    {TextId::GrewWhileRead, "%1 grew while it was read"},
    {TextId::ShorterThanSize, "%1 is shorter than its size"},
    {TextId::CannotRead, "Cannot read %1"},
    {TextId::CannotWrite, "Cannot write %1"},
    {TextId::CannotDelete, "Cannot delete %1"},
    {TextId::ElevatedNotStarted,
     "The install step with administrator rights could not be started or did not end in time"},
    {TextId::ElevatedFailed, "The install step with administrator rights failed; its log is in %1"},
    {TextId::StagedListUnreadable, "The update list to install cannot be read: %1"},
    {TextId::NotStaged, "The file to install was not staged: %1"},
    {TextId::StagedThroughLink, "The staged file reaches through a junction or link: %1"},
    {TextId::StagedChanged,
     "The staged file is not the one the list names (changed after it was checked): %1"},
    {TextId::InTheWay, "Cannot install %1: \"%2\" is in the way and cannot be deleted"},
    {TextId::CannotWriteJournal, "Cannot write the install journal \"%1\""},
    {TextId::CannotStartWinsock, "Cannot start Winsock: %1"},
    {TextId::CannotReceive, "Cannot receive from %1: %2"},
    {TextId::CannotSend, "Cannot send to %1: %2"},
    {TextId::CannotWaitFor, "Cannot wait for %1: %2"},
    {TextId::SecureSessionCut, "Connection to %1 closed without the end of the secure session"},
    {TextId::FileClosed, "it is closed"},
    {TextId::FileEndsEarly, "it ends early"},
    {TextId::UnknownError, "Unknown error"},
    {TextId::NoAnswer, "(no answer)"},
    {TextId::StatusLineArrived, "the status line arrived"},
    {TextId::HeadersComplete, "the response headers were complete"},
    {TextId::BodyComplete, "the body was complete"},
    {TextId::ChunkedBodyComplete, "the chunked body was complete"},
    {TextId::EntryOutside, "a file outside the program folder"},
    {TextId::EntryDevice, "a device name"},
    {TextId::EntryDotOrBlank, "a name ending in a dot or blank"},
    {TextId::EntryForbiddenCharacter, "a name with a character Windows forbids"},
    {TextId::EntryOwnFile, "one of the updater's own files"},
    {TextId::EntryShortAlias, "a short 8.3 alias"},
    {TextId::EntryOwnSuffix, "a name ending in one of the updater's own suffixes"},
    {TextId::NotRestored, "These files could not be restored:"},
    {TextId::RepairFailed, "An interrupted update could not be undone. These files could not be restored:"},
};

// Feeds two tables, the Simplified Chinese one and the log's, so changing a text here also changes
// what the log holds. ServerAnswer is the exception: kSimplifiedReasons replaces it for the user,
// and only the log keeps the form given here. The joined entries put the marks among the Chinese
// parts; ProxyTunnelRefused, for one, becomes server words, %1, words, %2, words, " %3". TrayExit
// and CancelButton share one text, so they change together.
constexpr Entry kSimplifiedChinese[] = {
    {TextId::ApplicationTitle, texts::kApplicationTitle},
    {TextId::TitleSuffix, texts::kTitleSuffix},
    {TextId::VersionLine, texts::kVersionLineFormat},
    {TextId::MissingListBefore, texts::kMissingListBefore},
    {TextId::MissingListAfter, texts::kMissingListAfter},
    {TextId::NoRestartSuffix, texts::kNoRestartSuffix},
    {TextId::ErrorIntro, texts::kDownloadErrorIntro},
    {TextId::BoxCaption, texts::kSystemPromptCaption},
    {TextId::Preparing, texts::kPreparing},
    {TextId::Downloading, texts::kDownloading},
    {TextId::Downloaded, texts::kDownloaded},
    {TextId::Updated, texts::kUpdated},
    {TextId::Installing, texts::kInstalling},
    {TextId::WaitingForHostExit, texts::kWaitingForHostExit},
    {TextId::AlreadyUpToDate, texts::kAlreadyUpToDate},
    {TextId::CancelCaption, texts::kCancelCaption},
    {TextId::MainWindowCaption, texts::kMainWindowCaption},
    {TextId::VersionPanel, texts::kVersionPanelText},
    {TextId::StatusReady, texts::kStatusText},
    {TextId::CurrentFileBarLabel, texts::kCurrentFileBarText},
    {TextId::WholeBarLabel, texts::kWholeBarText},
    {TextId::StartButton, texts::kStartButtonText},
    {TextId::CancelButton, texts::kCancelButtonText},
    {TextId::TrayToggle, texts::kToggleWindowText},
    {TextId::TrayExit, texts::kCancelButtonText},
    {TextId::TrayTipSuffix, texts::kTrayTipSuffix},
    {TextId::Attempts, kJoined<texts::kAttemptsBefore, kArg1, texts::kAttemptsAfter>.data()},
    {TextId::ListUnsigned, texts::kListUnsigned},
    {TextId::ListBadSignature, texts::kListBadSignature},
    {TextId::FileAltered, kJoined<texts::kFileAltered, kArg1>.data()},
    {TextId::FileWithoutHash, kJoined<texts::kFileWithoutHash, kArg1>.data()},
    {TextId::ListWithoutRelease, texts::kListWithoutRelease},
    {TextId::ListOtherProduct, texts::kListOtherProduct},
    {TextId::ListOlder, texts::kListOlder},
    {TextId::ListSameSerial, texts::kListSameSerial},
    {TextId::ListExpired, texts::kListExpired},
    {TextId::ListRevokedKey, texts::kListRevokedKey},
    {TextId::ListOlderEpoch, texts::kListOlderEpoch},
    {TextId::ListNeedsRootKey, texts::kListNeedsRootKey},
    {TextId::ListOtherChannel, texts::kListOtherChannel},
    {TextId::BadChannel, kJoined<texts::kBadChannel, kArg1>.data()},
    {TextId::ElevationDeclined, texts::kElevationDeclined},
    {TextId::ServerAnswer, "HTTP/%1 %2"},  // the log's form: a status line, as the server sent it
    {TextId::ProxyUnreachable, kJoined<texts::kProxyUnreachable, kArg1Colon, kArg2>.data()},
    {TextId::ProxyLogonRefused, kJoined<texts::kProxyServer, kArg1, texts::kProxyLogonRefused, kSpaceArg2>.data()},
    {TextId::ProxyTunnelRefused,
     kJoined<texts::kProxyServer, kArg1, texts::kProxyTunnelRefusedBefore, kArg2, texts::kProxyTunnelRefusedAfter,
             kSpaceArg3>.data()},
    {TextId::ProxyAnswered, kJoined<texts::kProxyServer, kArg1, texts::kProxyAnswered, kSpaceArg2>.data()},
};

// The Simplified Chinese box's own words for the reasons that are logged in English (and for the server's
// status line, which the log keeps bare), GBK bytes under each one's text.
constexpr Entry kSimplifiedReasons[] = {
    // 服务器返回 HTTP/%1 %2
    {TextId::ServerAnswer, "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 HTTP/%1 %2"},
    // %1 返回了空的状态行 (GET %2)
    {TextId::EmptyStatusLine, "%1 \xB7\xB5\xBB\xD8\xC1\xCB\xBF\xD5\xB5\xC4\xD7\xB4\xCC\xAC\xD0\xD0 (GET %2)"},
    // %1 对 GET %4 发送了超过 %2 个中间响应 (%3)
    {TextId::InterimAnswers,
     "%1 \xB6\xD4 GET %4 \xB7\xA2\xCB\xCD\xC1\xCB\xB3\xAC\xB9\xFD %2 "
     "\xB8\xF6\xD6\xD0\xBC\xE4\xCF\xEC\xD3\xA6 (%3)"},
    // %1 对从第 %3 字节起的 GET %2 返回了范围 '%4',文件从头重新下载
    {TextId::RangeStartsOver,
     "%1 \xB6\xD4\xB4\xD3\xB5\xDA %3 \xD7\xD6\xBD\xDA\xC6\xF0\xB5\xC4 GET %2 "
     "\xB7\xB5\xBB\xD8\xC1\xCB\xB7\xB6\xCE\xA7 "
     "'%4',\xCE\xC4\xBC\xFE\xB4\xD3\xCD\xB7\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8"},
    // %1 对 GET %2 的响应格式错误: %3
    {TextId::MalformedResponse,
     "%1 \xB6\xD4 GET %2 \xB5\xC4\xCF\xEC\xD3\xA6\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3: %3"},
    // %1 的响应头未在 %2 内完成 (GET %3)
    {TextId::HeadTooSlow,
     "%1 \xB5\xC4\xCF\xEC\xD3\xA6\xCD\xB7\xCE\xB4\xD4\xDA %2 \xC4\xDA\xCD\xEA\xB3\xC9 (GET %3)"},
    // 下载太慢: %1 在最近 %3 内只发送了 %2 字节,低于每 %3 %4 字节的下限 (GET %5)
    {TextId::TooSlow,
     "\xCF\xC2\xD4\xD8\xCC\xAB\xC2\xFD: %1 \xD4\xDA\xD7\xEE\xBD\xFC %3 "
     "\xC4\xDA\xD6\xBB\xB7\xA2\xCB\xCD\xC1\xCB %2 \xD7\xD6\xBD\xDA,\xB5\xCD\xD3\xDA\xC3\xBF %3 %4 "
     "\xD7\xD6\xBD\xDA\xB5\xC4\xCF\xC2\xCF\xDE (GET %5)"},
    // 读取超时: %1 在 %2 内没有发送任何数据 (GET %3)
    {TextId::ReadTimedOutGet,
     "\xB6\xC1\xC8\xA1\xB3\xAC\xCA\xB1: %1 \xD4\xDA %2 "
     "\xC4\xDA\xC3\xBB\xD3\xD0\xB7\xA2\xCB\xCD\xC8\xCE\xBA\xCE\xCA\xFD\xBE\xDD (GET %3)"},
    // %1 的响应行超过 %2 字节 (GET %3)
    {TextId::LineTooLong, "%1 \xB5\xC4\xCF\xEC\xD3\xA6\xD0\xD0\xB3\xAC\xB9\xFD %2 \xD7\xD6\xBD\xDA (GET %3)"},
    // %1 声明 GET %3 的内容有 %2 字节,升级列表给出的是 %4 字节
    {TextId::BodyAnnouncedListed,
     "%1 \xC9\xF9\xC3\xF7 GET %3 \xB5\xC4\xC4\xDA\xC8\xDD\xD3\xD0 %2 "
     "\xD7\xD6\xBD\xDA,\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xB8\xF8\xB3\xF6\xB5\xC4\xCA\xC7 %4 \xD7\xD6\xBD\xDA"},
    // %1 声明 GET %3 的内容有 %2 字节,最多只接受 %4 字节
    {TextId::BodyAnnouncedCap,
     "%1 \xC9\xF9\xC3\xF7 GET %3 \xB5\xC4\xC4\xDA\xC8\xDD\xD3\xD0 %2 "
     "\xD7\xD6\xBD\xDA,\xD7\xEE\xB6\xE0\xD6\xBB\xBD\xD3\xCA\xDC %4 \xD7\xD6\xBD\xDA"},
    // %1 发送的数据超过升级列表给出的 %2 字节 (GET %3)
    {TextId::BodyBeyondListed,
     "%1 "
     "\xB7\xA2\xCB\xCD\xB5\xC4\xCA\xFD\xBE\xDD\xB3\xAC\xB9\xFD\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xB8\xF8\xB3"
     "\xF6\xB5\xC4 %2 \xD7\xD6\xBD\xDA (GET %3)"},
    // %1 发送的数据超过可接受的 %2 字节 (GET %3)
    {TextId::BodyBeyondCap,
     "%1 \xB7\xA2\xCB\xCD\xB5\xC4\xCA\xFD\xBE\xDD\xB3\xAC\xB9\xFD\xBF\xC9\xBD\xD3\xCA\xDC\xB5\xC4 %2 "
     "\xD7\xD6\xBD\xDA (GET %3)"},
    // 无法使用网址 %1: %2
    {TextId::CannotServeUrl, "\xCE\xDE\xB7\xA8\xCA\xB9\xD3\xC3\xCD\xF8\xD6\xB7 %1: %2"},
    // 只支持 http 和 https
    {TextId::UrlScheme, "\xD6\xBB\xD6\xA7\xB3\xD6 http \xBA\xCD https"},
    // 主机名无效
    {TextId::UrlInvalidHost, "\xD6\xF7\xBB\xFA\xC3\xFB\xCE\xDE\xD0\xA7"},
    // 没有主机名
    {TextId::UrlNoHost, "\xC3\xBB\xD3\xD0\xD6\xF7\xBB\xFA\xC3\xFB"},
    // 端口无效
    {TextId::UrlInvalidPort, "\xB6\xCB\xBF\xDA\xCE\xDE\xD0\xA7"},
    // 无法打开 %1
    {TextId::CannotOpen, "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA %1"},
    // %1 在读取时变大了
    {TextId::GrewWhileRead, "%1 \xD4\xDA\xB6\xC1\xC8\xA1\xCA\xB1\xB1\xE4\xB4\xF3\xC1\xCB"},
    // %1 比记录的大小短
    {TextId::ShorterThanSize, "%1 \xB1\xC8\xBC\xC7\xC2\xBC\xB5\xC4\xB4\xF3\xD0\xA1\xB6\xCC"},
    // 无法读取 %1
    {TextId::CannotRead, "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 %1"},
    // 无法写入 %1
    {TextId::CannotWrite, "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB %1"},
    // 无法删除 %1
    {TextId::CannotDelete, "\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD %1"},
    // 以管理员权限运行的安装步骤无法启动,或未在时限内结束
    {TextId::ElevatedNotStarted,
     "\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xD4\xCB\xD0\xD0\xB5\xC4\xB0\xB2\xD7\xB0\xB2\xBD\xD6"
     "\xE8\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF,\xBB\xF2\xCE\xB4\xD4\xDA\xCA\xB1\xCF\xDE\xC4\xDA\xBD\xE1\xCA\xF8"},
    // 以管理员权限运行的安装步骤失败,日志文件在 %1
    {TextId::ElevatedFailed,
     "\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xD4\xCB\xD0\xD0\xB5\xC4\xB0\xB2\xD7\xB0\xB2\xBD\xD6"
     "\xE8\xCA\xA7\xB0\xDC,\xC8\xD5\xD6\xBE\xCE\xC4\xBC\xFE\xD4\xDA %1"},
    // 无法读取要安装的升级列表: %1
    {TextId::StagedListUnreadable,
     "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xD2\xAA\xB0\xB2\xD7\xB0\xB5\xC4\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED: %1"},
    // 要安装的文件没有下载到临时文件夹: %1
    {TextId::NotStaged,
     "\xD2\xAA\xB0\xB2\xD7\xB0\xB5\xC4\xCE\xC4\xBC\xFE\xC3\xBB\xD3\xD0\xCF\xC2\xD4\xD8\xB5\xBD\xC1\xD9\xCA"
     "\xB1\xCE\xC4\xBC\xFE\xBC\xD0: %1"},
    // 临时文件经由连接点或链接指向别处: %1
    {TextId::StagedThroughLink,
     "\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xBE\xAD\xD3\xC9\xC1\xAC\xBD\xD3\xB5\xE3\xBB\xF2\xC1\xB4\xBD\xD3\xD6"
     "\xB8\xCF\xF2\xB1\xF0\xB4\xA6: %1"},
    // 临时文件不是列表给出的那个(检查后被改动了): %1
    {TextId::StagedChanged,
     "\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7\xC1\xD0\xB1\xED\xB8\xF8\xB3\xF6\xB5\xC4\xC4\xC7\xB8"
     "\xF6(\xBC\xEC\xB2\xE9\xBA\xF3\xB1\xBB\xB8\xC4\xB6\xAF\xC1\xCB): %1"},
    // 无法安装 %1: "%2" 挡在那里且无法删除
    {TextId::InTheWay,
     "\xCE\xDE\xB7\xA8\xB0\xB2\xD7\xB0 %1: \"%2\" "
     "\xB5\xB2\xD4\xDA\xC4\xC7\xC0\xEF\xC7\xD2\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD"},
    // 无法写入安装日志 "%1"
    {TextId::CannotWriteJournal, "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xB0\xB2\xD7\xB0\xC8\xD5\xD6\xBE \"%1\""},
    // 无法启动 Winsock: %1
    {TextId::CannotStartWinsock, "\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF Winsock: %1"},
    // 无法从 %1 接收数据: %2
    {TextId::CannotReceive, "\xCE\xDE\xB7\xA8\xB4\xD3 %1 \xBD\xD3\xCA\xD5\xCA\xFD\xBE\xDD: %2"},
    // 无法发送数据到 %1: %2
    {TextId::CannotSend, "\xCE\xDE\xB7\xA8\xB7\xA2\xCB\xCD\xCA\xFD\xBE\xDD\xB5\xBD %1: %2"},
    // 无法等待 %1: %2
    {TextId::CannotWaitFor, "\xCE\xDE\xB7\xA8\xB5\xC8\xB4\xFD %1: %2"},
    // 与 %1 的连接在安全会话结束前就关闭了
    {TextId::SecureSessionCut,
     "\xD3\xEB %1 "
     "\xB5\xC4\xC1\xAC\xBD\xD3\xD4\xDA\xB0\xB2\xC8\xAB\xBB\xE1\xBB\xB0\xBD\xE1\xCA\xF8\xC7\xB0\xBE\xCD\xB9"
     "\xD8\xB1\xD5\xC1\xCB"},
    // 文件已关闭
    {TextId::FileClosed, "\xCE\xC4\xBC\xFE\xD2\xD1\xB9\xD8\xB1\xD5"},
    // 文件提前结束
    {TextId::FileEndsEarly, "\xCE\xC4\xBC\xFE\xCC\xE1\xC7\xB0\xBD\xE1\xCA\xF8"},
    // 未知错误
    {TextId::UnknownError, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"},
    // (没有响应)
    {TextId::NoAnswer, "(\xC3\xBB\xD3\xD0\xCF\xEC\xD3\xA6)"},
    // 收到状态行
    {TextId::StatusLineArrived, "\xCA\xD5\xB5\xBD\xD7\xB4\xCC\xAC\xD0\xD0"},
    // 响应头接收完整
    {TextId::HeadersComplete, "\xCF\xEC\xD3\xA6\xCD\xB7\xBD\xD3\xCA\xD5\xCD\xEA\xD5\xFB"},
    // 内容接收完整
    {TextId::BodyComplete, "\xC4\xDA\xC8\xDD\xBD\xD3\xCA\xD5\xCD\xEA\xD5\xFB"},
    // 分块内容接收完整
    {TextId::ChunkedBodyComplete, "\xB7\xD6\xBF\xE9\xC4\xDA\xC8\xDD\xBD\xD3\xCA\xD5\xCD\xEA\xD5\xFB"},
    // 程序文件夹以外的文件
    {TextId::EntryOutside,
     "\xB3\xCC\xD0\xF2\xCE\xC4\xBC\xFE\xBC\xD0\xD2\xD4\xCD\xE2\xB5\xC4\xCE\xC4\xBC\xFE"},
    // 设备名
    {TextId::EntryDevice, "\xC9\xE8\xB1\xB8\xC3\xFB"},
    // 以点或空格结尾的名称
    {TextId::EntryDotOrBlank,
     "\xD2\xD4\xB5\xE3\xBB\xF2\xBF\xD5\xB8\xF1\xBD\xE1\xCE\xB2\xB5\xC4\xC3\xFB\xB3\xC6"},
    // 含有 Windows 禁用字符的名称
    {TextId::EntryForbiddenCharacter,
     "\xBA\xAC\xD3\xD0 Windows \xBD\xFB\xD3\xC3\xD7\xD6\xB7\xFB\xB5\xC4\xC3\xFB\xB3\xC6"},
    // 升级程序自己的文件
    {TextId::EntryOwnFile, "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2\xD7\xD4\xBC\xBA\xB5\xC4\xCE\xC4\xBC\xFE"},
    // 8.3 短文件名
    {TextId::EntryShortAlias, "8.3 \xB6\xCC\xCE\xC4\xBC\xFE\xC3\xFB"},
    // 以升级程序自己的扩展名结尾的名称
    {TextId::EntryOwnSuffix,
     "\xD2\xD4\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2\xD7\xD4\xBC\xBA\xB5\xC4\xC0\xA9\xD5\xB9\xC3\xFB\xBD\xE1\xCE"
     "\xB2\xB5\xC4\xC3\xFB\xB3\xC6"},
    // 这些文件无法还原:
    {TextId::NotRestored, "\xD5\xE2\xD0\xA9\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xBB\xB9\xD4\xAD:"},
    // 中断的更新无法撤销。这些文件无法还原:
    {TextId::RepairFailed,
     "\xD6\xD0\xB6\xCF\xB5\xC4\xB8\xFC\xD0\xC2\xCE\xDE\xB7\xA8\xB3\xB7\xCF\xFA\xA1\xA3\xD5\xE2\xD0\xA9\xCE"
     "\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xBB\xB9\xD4\xAD:"},
    // 升级列表列出了不允许的项目(%1): %2
    {TextId::ListNamesEntry,
     "\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xC1\xD0\xB3\xF6\xC1\xCB\xB2\xBB\xD4\xCA\xD0\xED\xB5\xC4\xCF\xEE\xC4"
     "\xBF(%1): %2"},
    // 无法打开文件 "%1": %2
    {TextId::CannotOpenFile, "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE \"%1\": %2"},
    // 无法在 "%1" 旁创建文件: %2
    {TextId::CannotCreateBeside,
     "\xCE\xDE\xB7\xA8\xD4\xDA \"%1\" \xC5\xD4\xB4\xB4\xBD\xA8\xCE\xC4\xBC\xFE: %2"},
    // 无法读取文件 "%1": %2
    {TextId::CannotReadFile, "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE \"%1\": %2"},
    // 无法写入文件 "%1": %2
    {TextId::CannotWriteFile, "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE \"%1\": %2"},
    // 无法清空文件 "%1": %2
    {TextId::CannotEmptyFile, "\xCE\xDE\xB7\xA8\xC7\xE5\xBF\xD5\xCE\xC4\xBC\xFE \"%1\": %2"},
    // 无法替换文件 "%1": %2
    {TextId::CannotReplaceFile, "\xCE\xDE\xB7\xA8\xCC\xE6\xBB\xBB\xCE\xC4\xBC\xFE \"%1\": %2"},
    // 无法创建文件夹 "%1": %2
    {TextId::CannotCreateFolder, "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCE\xC4\xBC\xFE\xBC\xD0 \"%1\": %2"},
    // 无法将 "%1" 复制到 "%2": %3
    {TextId::CannotCopy, "\xCE\xDE\xB7\xA8\xBD\xAB \"%1\" \xB8\xB4\xD6\xC6\xB5\xBD \"%2\": %3"},
    // 无法安装 %1: %2
    {TextId::CannotInstall, "\xCE\xDE\xB7\xA8\xB0\xB2\xD7\xB0 %1: %2"},
    // 找不到主机 %1: %2
    {TextId::CannotFindHost, "\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xF7\xBB\xFA %1: %2"},
    // 无法连接到 %1: %2
    {TextId::CannotConnect, "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB5\xBD %1: %2"},
    // 无法连接到 %1: %2 内没有响应
    {TextId::ConnectTimedOut,
     "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB5\xBD %1: %2 \xC4\xDA\xC3\xBB\xD3\xD0\xCF\xEC\xD3\xA6"},
    // 读取超时: %1 在 %2 内没有发送任何数据
    {TextId::ReadTimedOut,
     "\xB6\xC1\xC8\xA1\xB3\xAC\xCA\xB1: %1 \xD4\xDA %2 "
     "\xC4\xDA\xC3\xBB\xD3\xD0\xB7\xA2\xCB\xCD\xC8\xCE\xBA\xCE\xCA\xFD\xBE\xDD"},
    // 与 %1 的安全握手未在 %2 内完成
    {TextId::HandshakeTimedOut,
     "\xD3\xEB %1 \xB5\xC4\xB0\xB2\xC8\xAB\xCE\xD5\xCA\xD6\xCE\xB4\xD4\xDA %2 \xC4\xDA\xCD\xEA\xB3\xC9"},
    // %1 在 %2 之前关闭了连接 (GET %3)
    {TextId::ConnectionClosed,
     "%1 \xD4\xDA %2 \xD6\xAE\xC7\xB0\xB9\xD8\xB1\xD5\xC1\xCB\xC1\xAC\xBD\xD3 (GET %3)"},
    // 无法与 %1 建立安全连接: %2
    {TextId::SecureSetup, "\xCE\xDE\xB7\xA8\xD3\xEB %1 \xBD\xA8\xC1\xA2\xB0\xB2\xC8\xAB\xC1\xAC\xBD\xD3: %2"},
    // 无法与 %1 建立安全连接: %2
    {TextId::SecureConnect,
     "\xCE\xDE\xB7\xA8\xD3\xEB %1 \xBD\xA8\xC1\xA2\xB0\xB2\xC8\xAB\xC1\xAC\xBD\xD3: %2"},
    // 服务器的证书不是由受信任的机构颁发的
    {TextId::TlsUntrusted,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9\xB2\xBB\xCA\xC7\xD3\xC9\xCA\xDC\xD0\xC5\xC8\xCE\xB5"
     "\xC4\xBB\xFA\xB9\xB9\xB0\xE4\xB7\xA2\xB5\xC4"},
    // 服务器的证书属于另一个名称
    {TextId::TlsNameMismatch,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9\xCA\xF4\xD3\xDA\xC1\xED\xD2\xBB\xB8\xF6\xC3\xFB\xB3"
     "\xC6"},
    // 服务器的证书已过期或尚未生效
    {TextId::TlsExpired,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9\xD2\xD1\xB9\xFD\xC6\xDA\xBB\xF2\xC9\xD0\xCE\xB4\xC9"
     "\xFA\xD0\xA7"},
    // 服务器的证书已被其颁发机构吊销
    {TextId::TlsRevoked,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9\xD2\xD1\xB1\xBB\xC6\xE4\xB0\xE4\xB7\xA2\xBB\xFA\xB9"
     "\xB9\xB5\xF5\xCF\xFA"},
    // 服务器只提供旧的通信协议(需要 TLS 1.2 或更新版本)
    {TextId::TlsOldProtocol,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xD6\xBB\xCC\xE1\xB9\xA9\xBE\xC9\xB5\xC4\xCD\xA8\xD0\xC5\xD0\xAD\xD2\xE9("
     "\xD0\xE8\xD2\xAA TLS 1.2 \xBB\xF2\xB8\xFC\xD0\xC2\xB0\xE6\xB1\xBE)"},
    // 服务器在握手过程中关闭了连接
    {TextId::TlsClosed,
     "\xB7\xFE\xCE\xF1\xC6\xF7\xD4\xDA\xCE\xD5\xCA\xD6\xB9\xFD\xB3\xCC\xD6\xD0\xB9\xD8\xB1\xD5\xC1\xCB\xC1"
     "\xAC\xBD\xD3"},
    // 安全握手失败(%1)
    {TextId::TlsHandshakeFailed, "\xB0\xB2\xC8\xAB\xCE\xD5\xCA\xD6\xCA\xA7\xB0\xDC(%1)"},
};

// 繁體中文, GBK bytes: the comment after each line is its text.
constexpr Entry kTraditionalChinese[] = {
    {TextId::ApplicationTitle, "\xF4\xE1\xD6\xDB\xC9\xFD\xBC\x89"},  // 翎舟升級
    {TextId::TitleSuffix, "  \xBE\x80\xC9\xCF\xC9\xFD\xBC\x89"},     //   線上升級
    {TextId::VersionLine,
     "\x8F\xC4\xC5\x66\xB0\xE6\xB1\xBE( %S )\xC9\xFD\xBC\x89\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( %S "
     ")"},                                                            // 從舊版本(
                                                                      // %S
                                                                      // )升級到新版本(
                                                                      // %S )
    {TextId::MissingListBefore, "\xD4\x4F\xB6\xA8\x99\x6E\xA3\xBA"},  // 設定檔：
    {TextId::MissingListAfter,
     " \xB2\xBB\xB4\xE6\xD4\xDA!\xC9\xFD\xBC\x89\xB3\xCC\xCA\xBD\x8C\xA2\xBD\x59\xCA\xF8!"
     "\xD5\x88\xD4\xDA\xE9\x5F\x86\xA2\xB5\xC4\xBE\x57\xED\x93\xD6\xD0\xCA\xD6\x84\xD3\xCF\xC2\xDD"
     "\x64\xD7"
     "\xEE\xD0\xC2\xDC\x9B\xF3\x77\xCC\xD7\xBC\xFE!"},  //  不存在!升級程式將結束!請在開啟的網頁中手動下載最新軟體套件!
    {TextId::NoRestartSuffix,
     "  \xC9\xFD\xBC\x89\xCD\xEA\xB3\xC9\x8C\xA2\xD7\xD4\x84\xD3\xBD\x59\xCA\xF8!"},  //   升級完成將自動結束!
    {TextId::ErrorIntro,
     "\xC9\xFD\xBC\x89\xDF\x5E\xB3\xCC\xD6\xD0\xB0\x6C\xC9\xFA\xE5\x65\xD5\x60,"
     "\xE5\x65\xD5\x60\xD3\x8D\xCF\xA2\xC8\xE7\xCF\xC2\xA3\xBA"},  // 升級過程中發生錯誤,錯誤訊息如下：
    {TextId::BoxCaption, "\xCF\xB5\xBD\x79\xCC\xE1\xCA\xBE"},                    // 系統提示
    {TextId::Preparing, "\xE9\x5F\xCA\xBC\x9C\xCA\x82\xE4\xC9\xFD\xBC\x89..."},  // 開始準備升級...
    {TextId::Downloading,
     "\xE9\x5F\xCA\xBC\xCF\xC2\xDD\x64\xCB\xF9\xD0\xE8\x99\x6E\xB0\xB8,\xD5\x88\xC9\xD4\xBA\xF2.."
     "."},  // 開始下載所需檔案,請稍候...
    {TextId::Downloaded,
     "\xCB\xF9\xD0\xE8\xB5\xC4\xB8\xFC\xD0\xC2\x99\x6E\xB0\xB8\xD2\xD1\xBD\x9B\xCF\xC2\xDD\x64\xCD"
     "\xEA\xAE"
     "\x85..."},  // 所需的更新檔案已經下載完畢...
    {TextId::Updated,
     "\xB9\xA7\xCF\xB2\xA3\xAC\xB3\xCC\xCA\xBD\xD2\xD1\xBD\x9B\xC9\xFD\xBC\x89\xB5\xBD\xD7\xEE\xD0"
     "\xC2\xB0"
     "\xE6\xB1\xBE"},  // 恭喜，程式已經升級到最新版本
    {TextId::Installing,
     "\xD5\xFD\xD4\xDA\xEA\x50\xE9\x5D\xB3\xCC\xCA\xBD\x81\x4B\xB0\xB2\xD1\x62\xB8\xFC\xD0\xC2.."
     "."},  // 正在關閉程式並安裝更新...
    {TextId::WaitingForHostExit,
     "\xB8\xFC\xD0\xC2\xD2\xD1\xCF\xC2\xDD\x64\xCD\xEA\xAE\x85,"
     "\x8C\xA2\xD4\xDA\xB3\xCC\xCA\xBD\xBD\x59\xCA\xF8\xE1\xE1\xB0\xB2\xD1\x62..."},  // 更新已下載完畢,將在程式結束後安裝...
    {TextId::AlreadyUpToDate,
     "\xB3\xCC\xCA\xBD\xD2\xD1\xBD\x9B\xCA\xC7\xD7\xEE\xD0\xC2\xB0\xE6\xB1\xBE\xA3\xAC\x9F\x6F\xD0"
     "\xE8\xC9"
     "\xFD\xBC\x89\xA1\xA3"},  // 程式已經是最新版本，無需升級。
    {TextId::CancelCaption, "\xC8\xA1\xCF\xFB\xC9\xFD\xBC\x89"},      // 取消升級
    {TextId::MainWindowCaption, "\xC9\xFD\xBC\x89\xB3\xCC\xCA\xBD"},  // 升級程式
    {TextId::VersionPanel,
     "     \x8F\xC4\xC5\x66\xB0\xE6\xB1\xBE( %S )\xC9\xFD\xBC\x89\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( "
     "%S )"},  //      從舊版本( %S )升級到新版本( %S )
    {TextId::StatusReady, "\x9C\xCA\x82\xE4\xC9\xFD\xBC\x89..."},       // 準備升級...
    {TextId::CurrentFileBarLabel, "\xC4\xBF\xC7\xB0\xDF\x4D\xB6\xC8"},  // 目前進度
    {TextId::WholeBarLabel, "\xD5\xFB\xF3\x77\xDF\x4D\xB6\xC8"},        // 整體進度
    {TextId::StartButton, "\xE9\x5F\xCA\xBC\xC9\xFD\xBC\x89"},          // 開始升級
    {TextId::CancelButton, "\xBD\x59\xCA\xF8\xC9\xFD\xBC\x89"},         // 結束升級
    {TextId::TrayToggle, "\xEF\x40\xCA\xBE/\xEB\x5B\xB2\xD8"},          // 顯示/隱藏
    {TextId::TrayExit, "\xBD\x59\xCA\xF8\xC9\xFD\xBC\x89"},             // 結束升級
    {TextId::TrayTipSuffix, "  \xD5\xFD\xD4\xDA\xC9\xFD\xBC\x89..."},   //   正在升級...
    {TextId::Attempts,
     "\xB9\xB2\x87\x4C\xD4\x87\xCF\xC2\xDD\x64 %1 "
     "\xB4\xCE,\xBE\xF9\xCE\xB4\xB3\xC9\xB9\xA6\xA1\xA3"},  // 共嘗試下載
                                                            // %1
                                                            // 次,均未成功。
    {TextId::ListUnsigned,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\x9B\x5D\xD3\xD0\xB0\x6C\x81\xD1\xD5\xDF\xB5\xC4\xBA\x9E\xD5"
     "\xC2,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單沒有發佈者的簽章,不能使用。
    {TextId::ListBadSignature,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xB5\xC4\xBA\x9E\xD5\xC2\xB2\xBB\xB7\xFB:"
     "\xC7\xE5\x86\xCE\xD2\xD1\xB1\xBB\xB8\xC4\x84\xD3,"
     "\xBB\xF2\xB2\xBB\xCA\xC7\xD3\xC9\xB0\x6C\x81\xD1\xD5\xDF\xBA\x9E\xD5\xC2\xB5\xC4,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單的簽章不符:清單已被改動,或不是由發佈者簽章的,不能使用。
    {TextId::FileAltered,
     "\xCF\xC2\xDD\x64\xB5\xC4\x99\x6E\xB0\xB8\xC5\x63\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xB2\xBB\xB7"
     "\xFB("
     "\xB4\xF3\xD0\xA1\xBB\xF2\x99\x7A\xB2\xE9\xB4\x61\xB2\xBB\x8C\xA6),"
     "\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xB8\xC4\x84\xD3:%1"},  // 下載的檔案與升級清單不符(大小或檢查碼不對),可能已被改動:%1
    {TextId::FileWithoutHash,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\x9B\x5D\xD3\xD0\xCC\xE1\xB9\xA9\xDF\x40\x82\x80\x99\x6E\xB0"
     "\xB8\xB5"
     "\xC4\x99\x7A\xB2\xE9\xB4\x61,\xB2\xBB\xC4\xDC\xB0\xB2\xD1\x62:%1"},  // 升級清單沒有提供這個檔案的檢查碼,不能安裝:%1
    {TextId::ListWithoutRelease,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xC8\xB1\xC9\xD9\xB0\x6C\x81\xD1\xD9\x59\xD3\x8D("
     "\xAE\x61\xC6\xB7\xA1\xA2\xD0\xF2\xCC\x96\xA1\xA2\xD3\xD0\xD0\xA7\xC6\xDA),"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單缺少發佈資訊(產品、序號、有效期),不能使用。
    {TextId::ListOtherProduct,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\x8C\xD9\xEC\xB6\xC1\xED\xD2\xBB\x82\x80\xAE\x61\xC6\xB7,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單屬於另一個產品,不能使用。
    {TextId::ListOlder,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xB1\xC8\xD2\xD1\xBD\xD3\xCA\xDC\xDF\x5E\xB5\xC4\xC5\x66("
     "\xD0\xF2\xCC\x96\xDD\x5E\xB5\xCD),"
     "\xBF\xC9\xC4\xDC\xCA\xC7\xC5\x66\xB0\xE6\xB1\xBE\xB1\xBB\xD6\xD8\xB7\xC5,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單比已接受過的舊(序號較低),可能是舊版本被重放,不能使用。
    {TextId::ListSameSerial,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xB5\xC4\xD0\xF2\xCC\x96\xC5\x63\xD2\xD1\xBD\xD3\xCA\xDC\xDF"
     "\x5E\xB5"
     "\xC4\xCF\xE0\xCD\xAC,\x83\xC8\xC8\xDD\x85\x73\xB2\xBB\xCD\xAC,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},  // 升級清單的序號與已接受過的相同,內容卻不同,不能使用。
    {TextId::ListExpired,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xD2\xD1\xDF\x5E\xC6\xDA,"
     "\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3\xD5\x88\x99\x7A\xB2\xE9\xEB\x8A\xC4\x58\xB5\xC4\xC8"
     "\xD5\xC6"
     "\xDA\xBA\xCD\x95\x72\xE9\x67\xA1\xA3"},  // 升級清單已過期,不能使用。請檢查電腦的日期和時間。
    // 升級清單是用已被撤銷的金鑰簽章的,不能使用。
    {TextId::ListRevokedKey,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xCA\xC7\xD3\xC3\xD2\xD1\xB1\xBB\xB3\xB7\xE4\x4E\xB5\xC4"
     "\xBD\xF0\xE8\x80\xBA\x9E\xD5\xC2\xB5\xC4,\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},
    // 升級清單比已接受過的舊(紀元較低),可能是舊版本被重放,不能使用。
    {TextId::ListOlderEpoch,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xB1\xC8\xD2\xD1\xBD\xD3\xCA\xDC\xDF\x5E\xB5\xC4\xC5\x66"
     "(\xBC\x6F\xD4\xAA\xDD\x5E\xB5\xCD),\xBF\xC9\xC4\xDC\xCA\xC7\xC5\x66\xB0\xE6\xB1\xBE\xB1"
     "\xBB\xD6\xD8\xB7\xC5,\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},
    // 升級清單提高了紀元或撤銷了金鑰,卻不是由根金鑰簽章的,不能使用。
    {TextId::ListNeedsRootKey,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xCC\xE1\xB8\xDF\xC1\xCB\xBC\x6F\xD4\xAA\xBB\xF2\xB3\xB7"
     "\xE4\x4E\xC1\xCB\xBD\xF0\xE8\x80,\x85\x73\xB2\xBB\xCA\xC7\xD3\xC9\xB8\xF9\xBD\xF0\xE8"
     "\x80\xBA\x9E\xD5\xC2\xB5\xC4,\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},
    // 升級清單屬於另一個發佈通道,不能使用。
    {TextId::ListOtherChannel,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\x8C\xD9\xEC\xB6\xC1\xED\xD2\xBB\x82\x80\xB0\x6C\x81\xD1"
     "\xCD\xA8\xB5\xC0,\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xA1\xA3"},
    // 升級控制檔中的發佈通道名稱無效(只能是 1 到 32 個英文字母、數字、- 或 _),升級程式將結束：%1
    {TextId::BadChannel,
     "\xC9\xFD\xBC\x89\xBF\xD8\xD6\xC6\x99\x6E\xD6\xD0\xB5\xC4\xB0\x6C\x81\xD1\xCD\xA8\xB5\xC0"
     "\xC3\xFB\xB7\x51\x9F\x6F\xD0\xA7(\xD6\xBB\xC4\xDC\xCA\xC7 1 \xB5\xBD 32 \x82\x80\xD3\xA2"
     "\xCE\xC4\xD7\xD6\xC4\xB8\xA1\xA2\x94\xB5\xD7\xD6\xA1\xA2- \xBB\xF2 _),\xC9\xFD\xBC\x89"
     "\xB3\xCC\xCA\xBD\x8C\xA2\xBD\x59\xCA\xF8\xA3\xBA%1"},
    // 安裝更新需要系統管理員權限,未獲得許可,沒有安裝任何檔案。
    {TextId::ElevationDeclined,
     "\xB0\xB2\xD1\x62\xB8\xFC\xD0\xC2\xD0\xE8\xD2\xAA\xCF\xB5\xBD\x79\xB9\xDC\xC0\xED\x86\x54"
     "\x99\xE0\xCF\xDE,\xCE\xB4\xAB\x40\xB5\xC3\xD4\x53\xBF\xC9,\x9B\x5D\xD3\xD0\xB0\xB2\xD1"
     "\x62\xC8\xCE\xBA\xCE\x99\x6E\xB0\xB8\xA1\xA3"},
    {TextId::ProxyUnreachable,
     "\x9F\x6F\xB7\xA8\xDF\x42\xBE\x80\xB5\xBD\xB4\xFA\xC0\xED\xCB\xC5\xB7\xFE\xC6\xF7 %1: %2"},  // 無法連線到代理伺服器
                                                                                                  // %1: %2
    {TextId::ProxyLogonRefused,
     "\xB4\xFA\xC0\xED\xCB\xC5\xB7\xFE\xC6\xF7 %1 "
     "\xD2\xAA\xC7\xF3\xC9\xED\xB7\xD6\xF2\x9E\xD7\x43,"
     "\xB5\xAB\x9B\x5D\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\x91\x7B\xD7\x43\xBB\xF2\x91\x7B\xD7\x43\xB1"
     "\xBB\xBE"
     "\xDC\xBD\x5E: %2"},  // 代理伺服器 %1 要求身分驗證,但沒有可用的憑證或憑證被拒絕: %2
    {TextId::ProxyTunnelRefused,
     "\xB4\xFA\xC0\xED\xCB\xC5\xB7\xFE\xC6\xF7 %1 \xBE\xDC\xBD\x5E\xBD\xA8\xC1\xA2\xB5\xBD %2 "
     "\xB5\xC4\xCD\xA8\xB5\xC0: %3"},  // 代理伺服器 %1 拒絕建立到 %2 的通道: %3
    {TextId::ProxyAnswered,
     "\xB4\xFA\xC0\xED\xCB\xC5\xB7\xFE\xC6\xF7 %1 \xB4\xF0\xB8\xB2: %2"},  // 代理伺服器 %1 答覆: %2
    {TextId::ListNamesEntry,
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xC1\xD0\xB3\xF6\xC1\xCB\xB2\xBB\xD4\xCA\xD4\x53\xB5\xC4\xED"
     "\x97\xC4"
     "\xBF(%1): %2"},  // 升級清單列出了不允許的項目(%1): %2
    {TextId::CannotOpenFile,
     "\x9F\x6F\xB7\xA8\xE9\x5F\x86\xA2\x99\x6E\xB0\xB8 \"%1\": %2"},  // 無法開啟檔案 "%1": %2
    {TextId::CannotCreateBeside,
     "\x9F\x6F\xB7\xA8\xD4\xDA \"%1\" \xC5\xD4\xBD\xA8\xC1\xA2\x99\x6E\xB0\xB8: %2"},  // 無法在 "%1"
                                                                                       // 旁建立檔案:
                                                                                       // %2
    {TextId::CannotReadFile,
     "\x9F\x6F\xB7\xA8\xD7\x78\xC8\xA1\x99\x6E\xB0\xB8 \"%1\": %2"},  // 無法讀取檔案 "%1": %2
    {TextId::CannotWriteFile,
     "\x9F\x6F\xB7\xA8\x8C\x91\xC8\xEB\x99\x6E\xB0\xB8 \"%1\": %2"},  // 無法寫入檔案 "%1": %2
    {TextId::CannotEmptyFile,
     "\x9F\x6F\xB7\xA8\xC7\xE5\xBF\xD5\x99\x6E\xB0\xB8 \"%1\": %2"},  // 無法清空檔案 "%1": %2
    {TextId::CannotReplaceFile,
     "\x9F\x6F\xB7\xA8\xC8\xA1\xB4\xFA\x99\x6E\xB0\xB8 \"%1\": %2"},  // 無法取代檔案 "%1": %2
    {TextId::CannotCreateFolder,
     "\x9F\x6F\xB7\xA8\xBD\xA8\xC1\xA2\xD9\x59\xC1\xCF\x8A\x41 \"%1\": %2"},  // 無法建立資料夾 "%1":
                                                                              // %2
    {TextId::CannotCopy,
     "\x9F\x6F\xB7\xA8\x8C\xA2 \"%1\" \xD1\x7D\xD1\x75\xB5\xBD \"%2\": %3"},      // 無法將 "%1" 複製到
                                                                                  // "%2": %3
    {TextId::CannotInstall, "\x9F\x6F\xB7\xA8\xB0\xB2\xD1\x62 %1: %2"},           // 無法安裝 %1: %2
    {TextId::CannotFindHost, "\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xF7\x99\x43 %1: %2"},  // 找不到主機 %1: %2
    {TextId::CannotConnect, "\x9F\x6F\xB7\xA8\xDF\x42\xBE\x80\xB5\xBD %1: %2"},   // 無法連線到 %1: %2
    {TextId::ConnectTimedOut,
     "\x9F\x6F\xB7\xA8\xDF\x42\xBE\x80\xB5\xBD %1: %2 \x83\xC8\x9B\x5D\xD3\xD0\xBB\xD8\x91\xAA"},  // 無法連線到
                                                                                                   // %1: %2
                                                                                                   // 內沒有回應
    {TextId::ReadTimedOut,
     "\xD7\x78\xC8\xA1\xD3\xE2\x95\x72: %1 \xD4\xDA %2 "
     "\x83\xC8\x9B\x5D\xD3\xD0\xCB\xCD\xB3\xF6\xC8\xCE\xBA\xCE\xD9\x59\xC1\xCF"},  // 讀取逾時: %1 在
                                                                                   // %2
                                                                                   // 內沒有送出任何資料
    {TextId::HandshakeTimedOut,
     "\xC5\x63 %1 \xB5\xC4\xB0\xB2\xC8\xAB\xBD\xBB\xCE\xD5\xCE\xB4\xD4\xDA %2 "
     "\x83\xC8\xCD\xEA\xB3\xC9"},  // 與 %1 的安全交握未在 %2 內完成
    {TextId::ConnectionClosed,
     "%1 \xD4\xDA %2 \xD6\xAE\xC7\xB0\xEA\x50\xE9\x5D\xC1\xCB\xDF\x42\xBE\x80 (GET %3)"},  // %1 在 %2
                                                                                           // 之前關閉了連線
                                                                                           // (GET %3)
    {TextId::SecureSetup,
     "\x9F\x6F\xB7\xA8\xC5\x63 %1 \xBD\xA8\xC1\xA2\xB0\xB2\xC8\xAB\xDF\x42\xBE\x80: %2"},  // 無法與
                                                                                           // %1
                                                                                           // 建立安全連線:
                                                                                           // %2
    {TextId::SecureConnect,
     "\x9F\x6F\xB7\xA8\xC5\x63 %1 \xBD\xA8\xC1\xA2\xB0\xB2\xC8\xAB\xDF\x42\xBE\x80: %2"},  // 無法與
                                                                                           // %1
                                                                                           // 建立安全連線:
                                                                                           // %2
    {TextId::TlsUntrusted,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xB5\xC4\x91\x7B\xD7\x43\xB2\xBB\xCA\xC7\xD3\xC9\xCA\xDC\xD0\xC5\xC8"
     "\xCE\xB5"
     "\xC4\x99\x43\x98\x8B\xBA\x9E\xB0\x6C\xB5\xC4"},  // 伺服器的憑證不是由受信任的機構簽發的
    {TextId::TlsNameMismatch,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xB5\xC4\x91\x7B\xD7\x43\x8C\xD9\xEC\xB6\xC1\xED\xD2\xBB\x82\x80\xC3"
     "\xFB\xB7"
     "\x51"},  // 伺服器的憑證屬於另一個名稱
    {TextId::TlsExpired,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xB5\xC4\x91\x7B\xD7\x43\xD2\xD1\xDF\x5E\xC6\xDA\xBB\xF2\xC9\xD0\xCE"
     "\xB4\xC9"
     "\xFA\xD0\xA7"},  // 伺服器的憑證已過期或尚未生效
    {TextId::TlsRevoked,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xB5\xC4\x91\x7B\xD7\x43\xD2\xD1\xB1\xBB\xC6\xE4\xBA\x9E\xB0\x6C\x99"
     "\x43\x98"
     "\x8B\xB3\xB7\xE4\x4E"},  // 伺服器的憑證已被其簽發機構撤銷
    {TextId::TlsOldProtocol,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xD6\xBB\xCC\xE1\xB9\xA9\xC5\x66\xB5\xC4\xCD\xA8\xD3\x8D\x85\x66\xB6"
     "\xA8("
     "\xD0\xE8\xD2\xAA TLS 1.2 \xBB\xF2\xB8\xFC\xD0\xC2\xB0\xE6\xB1\xBE)"},  // 伺服器只提供舊的通訊協定(需要
                                                                             // TLS 1.2 或更新版本)
    {TextId::TlsClosed,
     "\xCB\xC5\xB7\xFE\xC6\xF7\xD4\xDA\xBD\xBB\xCE\xD5\xDF\x5E\xB3\xCC\xD6\xD0\xEA\x50\xE9\x5D\xC1"
     "\xCB\xDF"
     "\x42\xBE\x80"},  // 伺服器在交握過程中關閉了連線
    {TextId::TlsHandshakeFailed, "\xB0\xB2\xC8\xAB\xBD\xBB\xCE\xD5\xCA\xA7\x94\xA1(%1)"},  // 安全交握失敗(%1)
    // 伺服器回應 HTTP/%1 %2
    {TextId::ServerAnswer, "\xCB\xC5\xB7\xFE\xC6\xF7\xBB\xD8\x91\xAA HTTP/%1 %2"},
    // %1 傳回空白的狀態行 (GET %2)
    {TextId::EmptyStatusLine, "%1 \x82\xF7\xBB\xD8\xBF\xD5\xB0\xD7\xB5\xC4\xA0\xEE\x91\x42\xD0\xD0 (GET %2)"},
    // %1 對 GET %4 送出超過 %2 個中間回應 (%3)
    {TextId::InterimAnswers,
     "%1 \x8C\xA6 GET %4 \xCB\xCD\xB3\xF6\xB3\xAC\xDF\x5E %2 \x82\x80\xD6\xD0\xE9\x67\xBB\xD8"
     "\x91\xAA (%3)"},
    // %1 對從第 %3 位元組起的 GET %2 回應了範圍 '%4',檔案從頭重新下載
    {TextId::RangeStartsOver,
     "%1 \x8C\xA6\x8F\xC4\xB5\xDA %3 \xCE\xBB\xD4\xAA\xBD\x4D\xC6\xF0\xB5\xC4 GET %2 \xBB\xD8"
     "\x91\xAA\xC1\xCB\xB9\xA0\x87\xFA '%4',\x99\x6E\xB0\xB8\x8F\xC4\xEE\x5E\xD6\xD8\xD0\xC2"
     "\xCF\xC2\xDD\x64"},
    // %1 對 GET %2 的回應格式錯誤: %3
    {TextId::MalformedResponse,
     "%1 \x8C\xA6 GET %2 \xB5\xC4\xBB\xD8\x91\xAA\xB8\xF1\xCA\xBD\xE5\x65\xD5\x60: %3"},
    // %1 的回應標頭未在 %2 內完成 (GET %3)
    {TextId::HeadTooSlow,
     "%1 \xB5\xC4\xBB\xD8\x91\xAA\x98\xCB\xEE\x5E\xCE\xB4\xD4\xDA %2 \x83\xC8\xCD\xEA\xB3\xC9 "
     "(GET %3)"},
    // 下載太慢: %1 在最近 %3 內只送出 %2 位元組,低於每 %3 %4 位元組的下限 (GET %5)
    {TextId::TooSlow,
     "\xCF\xC2\xDD\x64\xCC\xAB\xC2\xFD: %1 \xD4\xDA\xD7\xEE\xBD\xFC %3 \x83\xC8\xD6\xBB\xCB"
     "\xCD\xB3\xF6 %2 \xCE\xBB\xD4\xAA\xBD\x4D,\xB5\xCD\xEC\xB6\xC3\xBF %3 %4 \xCE\xBB\xD4\xAA"
     "\xBD\x4D\xB5\xC4\xCF\xC2\xCF\xDE (GET %5)"},
    // 讀取逾時: %1 在 %2 內沒有送出任何資料 (GET %3)
    {TextId::ReadTimedOutGet,
     "\xD7\x78\xC8\xA1\xD3\xE2\x95\x72: %1 \xD4\xDA %2 \x83\xC8\x9B\x5D\xD3\xD0\xCB\xCD\xB3"
     "\xF6\xC8\xCE\xBA\xCE\xD9\x59\xC1\xCF (GET %3)"},
    // %1 的回應行超過 %2 位元組 (GET %3)
    {TextId::LineTooLong,
     "%1 \xB5\xC4\xBB\xD8\x91\xAA\xD0\xD0\xB3\xAC\xDF\x5E %2 \xCE\xBB\xD4\xAA\xBD\x4D (GET %3)"},
    // %1 宣告 GET %3 的內容有 %2 位元組,升級清單列出的是 %4 位元組
    {TextId::BodyAnnouncedListed,
     "%1 \xD0\xFB\xB8\xE6 GET %3 \xB5\xC4\x83\xC8\xC8\xDD\xD3\xD0 %2 \xCE\xBB\xD4\xAA\xBD\x4D,"
     "\xC9\xFD\xBC\x89\xC7\xE5\x86\xCE\xC1\xD0\xB3\xF6\xB5\xC4\xCA\xC7 %4 \xCE\xBB\xD4\xAA\xBD"
     "\x4D"},
    // %1 宣告 GET %3 的內容有 %2 位元組,最多只接受 %4 位元組
    {TextId::BodyAnnouncedCap,
     "%1 \xD0\xFB\xB8\xE6 GET %3 \xB5\xC4\x83\xC8\xC8\xDD\xD3\xD0 %2 \xCE\xBB\xD4\xAA\xBD\x4D,"
     "\xD7\xEE\xB6\xE0\xD6\xBB\xBD\xD3\xCA\xDC %4 \xCE\xBB\xD4\xAA\xBD\x4D"},
    // %1 送出的資料超過升級清單列出的 %2 位元組 (GET %3)
    {TextId::BodyBeyondListed,
     "%1 \xCB\xCD\xB3\xF6\xB5\xC4\xD9\x59\xC1\xCF\xB3\xAC\xDF\x5E\xC9\xFD\xBC\x89\xC7\xE5\x86"
     "\xCE\xC1\xD0\xB3\xF6\xB5\xC4 %2 \xCE\xBB\xD4\xAA\xBD\x4D (GET %3)"},
    // %1 送出的資料超過可接受的 %2 位元組 (GET %3)
    {TextId::BodyBeyondCap,
     "%1 \xCB\xCD\xB3\xF6\xB5\xC4\xD9\x59\xC1\xCF\xB3\xAC\xDF\x5E\xBF\xC9\xBD\xD3\xCA\xDC\xB5"
     "\xC4 %2 \xCE\xBB\xD4\xAA\xBD\x4D (GET %3)"},
    // 無法使用網址 %1: %2
    {TextId::CannotServeUrl, "\x9F\x6F\xB7\xA8\xCA\xB9\xD3\xC3\xBE\x57\xD6\xB7 %1: %2"},
    // 只支援 http 和 https
    {TextId::UrlScheme, "\xD6\xBB\xD6\xA7\xD4\xAE http \xBA\xCD https"},
    // 主機名稱無效
    {TextId::UrlInvalidHost, "\xD6\xF7\x99\x43\xC3\xFB\xB7\x51\x9F\x6F\xD0\xA7"},
    // 沒有主機名稱
    {TextId::UrlNoHost, "\x9B\x5D\xD3\xD0\xD6\xF7\x99\x43\xC3\xFB\xB7\x51"},
    // 連接埠無效
    {TextId::UrlInvalidPort, "\xDF\x42\xBD\xD3\xB2\xBA\x9F\x6F\xD0\xA7"},
    // 無法開啟 %1
    {TextId::CannotOpen, "\x9F\x6F\xB7\xA8\xE9\x5F\x86\xA2 %1"},
    // %1 在讀取時變大了
    {TextId::GrewWhileRead, "%1 \xD4\xDA\xD7\x78\xC8\xA1\x95\x72\xD7\x83\xB4\xF3\xC1\xCB"},
    // %1 比記錄的大小短
    {TextId::ShorterThanSize, "%1 \xB1\xC8\xD3\x9B\xE4\x9B\xB5\xC4\xB4\xF3\xD0\xA1\xB6\xCC"},
    // 無法讀取 %1
    {TextId::CannotRead, "\x9F\x6F\xB7\xA8\xD7\x78\xC8\xA1 %1"},
    // 無法寫入 %1
    {TextId::CannotWrite, "\x9F\x6F\xB7\xA8\x8C\x91\xC8\xEB %1"},
    // 無法刪除 %1
    {TextId::CannotDelete, "\x9F\x6F\xB7\xA8\x84\x68\xB3\xFD %1"},
    // 以系統管理員權限執行的安裝步驟無法啟動,或未在時限內結束
    {TextId::ElevatedNotStarted,
     "\xD2\xD4\xCF\xB5\xBD\x79\xB9\xDC\xC0\xED\x86\x54\x99\xE0\xCF\xDE\x88\xCC\xD0\xD0\xB5\xC4"
     "\xB0\xB2\xD1\x62\xB2\xBD\xF3\x45\x9F\x6F\xB7\xA8\x86\xA2\x84\xD3,\xBB\xF2\xCE\xB4\xD4"
     "\xDA\x95\x72\xCF\xDE\x83\xC8\xBD\x59\xCA\xF8"},
    // 以系統管理員權限執行的安裝步驟失敗,記錄檔在 %1
    {TextId::ElevatedFailed,
     "\xD2\xD4\xCF\xB5\xBD\x79\xB9\xDC\xC0\xED\x86\x54\x99\xE0\xCF\xDE\x88\xCC\xD0\xD0\xB5\xC4"
     "\xB0\xB2\xD1\x62\xB2\xBD\xF3\x45\xCA\xA7\x94\xA1,\xD3\x9B\xE4\x9B\x99\x6E\xD4\xDA %1"},
    // 無法讀取要安裝的升級清單: %1
    {TextId::StagedListUnreadable,
     "\x9F\x6F\xB7\xA8\xD7\x78\xC8\xA1\xD2\xAA\xB0\xB2\xD1\x62\xB5\xC4\xC9\xFD\xBC\x89\xC7\xE5"
     "\x86\xCE: %1"},
    // 要安裝的檔案沒有下載到暫存資料夾: %1
    {TextId::NotStaged,
     "\xD2\xAA\xB0\xB2\xD1\x62\xB5\xC4\x99\x6E\xB0\xB8\x9B\x5D\xD3\xD0\xCF\xC2\xDD\x64\xB5\xBD"
     "\x95\xBA\xB4\xE6\xD9\x59\xC1\xCF\x8A\x41: %1"},
    // 暫存的檔案經由連接點或連結指向別處: %1
    {TextId::StagedThroughLink,
     "\x95\xBA\xB4\xE6\xB5\xC4\x99\x6E\xB0\xB8\xBD\x9B\xD3\xC9\xDF\x42\xBD\xD3\xFC\x63\xBB\xF2"
     "\xDF\x42\xBD\x59\xD6\xB8\xCF\xF2\x84\x65\xCC\x8E: %1"},
    // 暫存的檔案不是清單列出的那個(檢查後被改動了): %1
    {TextId::StagedChanged,
     "\x95\xBA\xB4\xE6\xB5\xC4\x99\x6E\xB0\xB8\xB2\xBB\xCA\xC7\xC7\xE5\x86\xCE\xC1\xD0\xB3\xF6"
     "\xB5\xC4\xC4\xC7\x82\x80(\x99\x7A\xB2\xE9\xE1\xE1\xB1\xBB\xB8\xC4\x84\xD3\xC1\xCB): %1"},
    // 無法安裝 %1: "%2" 擋在那裡且無法刪除
    {TextId::InTheWay,
     "\x9F\x6F\xB7\xA8\xB0\xB2\xD1\x62 %1: \"%2\" \x93\xF5\xD4\xDA\xC4\xC7\xD1\x65\xC7\xD2\x9F"
     "\x6F\xB7\xA8\x84\x68\xB3\xFD"},
    // 無法寫入安裝日誌 "%1"
    {TextId::CannotWriteJournal, "\x9F\x6F\xB7\xA8\x8C\x91\xC8\xEB\xB0\xB2\xD1\x62\xC8\xD5\xD5\x49 \"%1\""},
    // 無法啟動 Winsock: %1
    {TextId::CannotStartWinsock, "\x9F\x6F\xB7\xA8\x86\xA2\x84\xD3 Winsock: %1"},
    // 無法從 %1 接收資料: %2
    {TextId::CannotReceive, "\x9F\x6F\xB7\xA8\x8F\xC4 %1 \xBD\xD3\xCA\xD5\xD9\x59\xC1\xCF: %2"},
    // 無法傳送資料到 %1: %2
    {TextId::CannotSend, "\x9F\x6F\xB7\xA8\x82\xF7\xCB\xCD\xD9\x59\xC1\xCF\xB5\xBD %1: %2"},
    // 無法等待 %1: %2
    {TextId::CannotWaitFor, "\x9F\x6F\xB7\xA8\xB5\xC8\xB4\xFD %1: %2"},
    // 與 %1 的連線在安全工作階段結束前就關閉了
    {TextId::SecureSessionCut,
     "\xC5\x63 %1 \xB5\xC4\xDF\x42\xBE\x80\xD4\xDA\xB0\xB2\xC8\xAB\xB9\xA4\xD7\xF7\xEB\x41\xB6"
     "\xCE\xBD\x59\xCA\xF8\xC7\xB0\xBE\xCD\xEA\x50\xE9\x5D\xC1\xCB"},
    // 檔案已關閉
    {TextId::FileClosed, "\x99\x6E\xB0\xB8\xD2\xD1\xEA\x50\xE9\x5D"},
    // 檔案提早結束
    {TextId::FileEndsEarly, "\x99\x6E\xB0\xB8\xCC\xE1\xD4\xE7\xBD\x59\xCA\xF8"},
    // 未知的錯誤
    {TextId::UnknownError, "\xCE\xB4\xD6\xAA\xB5\xC4\xE5\x65\xD5\x60"},
    // (沒有回應)
    {TextId::NoAnswer, "(\x9B\x5D\xD3\xD0\xBB\xD8\x91\xAA)"},
    // 收到狀態行
    {TextId::StatusLineArrived, "\xCA\xD5\xB5\xBD\xA0\xEE\x91\x42\xD0\xD0"},
    // 回應標頭完整
    {TextId::HeadersComplete, "\xBB\xD8\x91\xAA\x98\xCB\xEE\x5E\xCD\xEA\xD5\xFB"},
    // 內容完整
    {TextId::BodyComplete, "\x83\xC8\xC8\xDD\xCD\xEA\xD5\xFB"},
    // 分段內容完整
    {TextId::ChunkedBodyComplete, "\xB7\xD6\xB6\xCE\x83\xC8\xC8\xDD\xCD\xEA\xD5\xFB"},
    // 程式資料夾以外的檔案
    {TextId::EntryOutside,
     "\xB3\xCC\xCA\xBD\xD9\x59\xC1\xCF\x8A\x41\xD2\xD4\xCD\xE2\xB5\xC4\x99\x6E\xB0\xB8"},
    // 裝置名稱
    {TextId::EntryDevice, "\xD1\x62\xD6\xC3\xC3\xFB\xB7\x51"},
    // 以點或空白結尾的名稱
    {TextId::EntryDotOrBlank,
     "\xD2\xD4\xFC\x63\xBB\xF2\xBF\xD5\xB0\xD7\xBD\x59\xCE\xB2\xB5\xC4\xC3\xFB\xB7\x51"},
    // 含有 Windows 禁用字元的名稱
    {TextId::EntryForbiddenCharacter,
     "\xBA\xAC\xD3\xD0 Windows \xBD\xFB\xD3\xC3\xD7\xD6\xD4\xAA\xB5\xC4\xC3\xFB\xB7\x51"},
    // 升級程式自己的檔案
    {TextId::EntryOwnFile, "\xC9\xFD\xBC\x89\xB3\xCC\xCA\xBD\xD7\xD4\xBC\xBA\xB5\xC4\x99\x6E\xB0\xB8"},
    // 8.3 短檔名
    {TextId::EntryShortAlias, "8.3 \xB6\xCC\x99\x6E\xC3\xFB"},
    // 以升級程式自己的副檔名結尾的名稱
    {TextId::EntryOwnSuffix,
     "\xD2\xD4\xC9\xFD\xBC\x89\xB3\xCC\xCA\xBD\xD7\xD4\xBC\xBA\xB5\xC4\xB8\xB1\x99\x6E\xC3\xFB"
     "\xBD\x59\xCE\xB2\xB5\xC4\xC3\xFB\xB7\x51"},
    // 這些檔案無法還原:
    {TextId::NotRestored, "\xDF\x40\xD0\xA9\x99\x6E\xB0\xB8\x9F\x6F\xB7\xA8\xDF\x80\xD4\xAD:"},
    // 中斷的更新無法復原。這些檔案無法還原:
    {TextId::RepairFailed,
     "\xD6\xD0\x94\xE0\xB5\xC4\xB8\xFC\xD0\xC2\x9F\x6F\xB7\xA8\x8F\xCD\xD4\xAD\xA1\xA3\xDF\x40"
     "\xD0\xA9\x99\x6E\xB0\xB8\x9F\x6F\xB7\xA8\xDF\x80\xD4\xAD:"},
};

// Holds the ids that kLoggedInEnglish lacks; that list supplies the rest of the English table and
// would win if an id stood in both. Blanks at the ends of texts matter: MissingListBefore ends
// with one and MissingListAfter begins with one, leaving room for a name between them. Unlike the
// numbered marks, the two %S of VersionLine and VersionPanel are told apart only by their order,
// so the old version must stay before the new one in each language. Literals broken in the middle
// of a word are joined again by the compiler without a gap.
constexpr Entry kEnglish[] = {
    {TextId::ApplicationTitle, "Lingzhou Update"},
    {TextId::TitleSuffix, "  Online Update"},
    {TextId::VersionLine, "From version ( %S ) to version ( %S )"},
    {TextId::MissingListBefore, "The configuration file "},
    {TextId::MissingListAfter,
     " does not exist! The updater will close. Please download the latest package by hand from the web page "
     "that opens."},
    {TextId::NoRestartSuffix, "  (closes when the update is done)"},
    {TextId::ErrorIntro, "An error occurred during the update. The error was:"},
    {TextId::BoxCaption, "System Message"},
    {TextId::Preparing, "Preparing the update..."},
    {TextId::Downloading, "Downloading the files needed, please wait..."},
    {TextId::Downloaded, "The update's files have been downloaded..."},
    {TextId::Updated, "Congratulations, the program has been updated to the latest version."},
    {TextId::Installing, "Closing the program and installing the update..."},
    {TextId::WaitingForHostExit, "Downloaded; installs once the program has closed..."},
    {TextId::AlreadyUpToDate, "The program is already the latest version; no update is needed."},
    {TextId::CancelCaption, "Cancel"},
    {TextId::MainWindowCaption, "Updater"},
    {TextId::VersionPanel, "     From version ( %S ) to version ( %S )"},
    {TextId::StatusReady, "Ready to update..."},
    {TextId::CurrentFileBarLabel, "This file"},
    {TextId::WholeBarLabel, "Overall"},
    {TextId::StartButton, "Start Update"},
    {TextId::CancelButton, "Exit"},
    {TextId::TrayToggle, "Show/Hide"},
    {TextId::TrayExit, "Exit"},
    {TextId::TrayTipSuffix, "  Updating..."},
    {TextId::Attempts, "The download was tried %1 times, without success."},
    {TextId::ListUnsigned, "The update list is not signed by the publisher and cannot be used."},
    {TextId::ListBadSignature,
     "The update list's signature does not match: the list was altered or not signed by the publisher. It "
     "cannot be used."},
    {TextId::FileAltered,
     "A downloaded file does not match the update list (wrong size or checksum) and may have been altered: "
     "%1"},
    {TextId::FileWithoutHash,
     "The update list gives no checksum for this file, so it cannot be installed: %1"},
    {TextId::ListWithoutRelease,
     "The update list lacks its release information (product, serial, expiry) and cannot be used."},
    {TextId::ListOtherProduct, "The update list belongs to another product and cannot be used."},
    {TextId::ListOlder,
     "The update list is older than one already accepted (a lower serial): an old release may be replayed. "
     "It cannot be used."},
    {TextId::ListSameSerial,
     "The update list has the serial of one already accepted but other content. It cannot be used."},
    {TextId::ListExpired,
     "The update list has expired and cannot be used. Please check the computer's date and time."},
    {TextId::ListRevokedKey,
     "The update list is signed with a key that has been revoked. It cannot be used."},
    {TextId::ListOlderEpoch,
     "The update list is older than one already accepted (a lower epoch): an old release may b"
     "e replayed. It cannot be used."},
    {TextId::ListNeedsRootKey,
     "The update list raises the epoch or revokes keys but is not signed with a root key. It c"
     "annot be used."},
    {TextId::ListOtherChannel, "The update list belongs to another release channel and cannot be used."},
    {TextId::BadChannel,
     "The release channel named in the control file is not valid (1 to 32 English letters, dig"
     "its, - or _); the updater will close: %1"},
    {TextId::ElevationDeclined,
     "Installing the update needs administrator rights, which were not given; no file was inst"
     "alled."},
    {TextId::ServerAnswer, "The server answered HTTP/%1 %2"},
    {TextId::ProxyUnreachable, "Cannot connect to the proxy server %1: %2"},
    {TextId::ProxyLogonRefused,
     "The proxy server %1 asks for a logon, but no credentials are usable or they were refused: %2"},
    {TextId::ProxyTunnelRefused, "The proxy server %1 refused the tunnel to %2: %3"},
    {TextId::ProxyAnswered, "The proxy server %1 answered: %2"},
};

using Table = std::array<const char*, kTextCount>;

// Turns lists in any order into a table in the order of the ids. The second list is laid over the
// first, which lets one base list serve two tables: kSimplifiedChinese is combined with
// kSimplifiedReasons for the user and with kLoggedInEnglish for the log. It defaults to empty for
// a language whose texts stand in one list.
constexpr Table TableOf(std::span<const Entry> entries, std::span<const Entry> also = {}) {
  // The braces set each pointer to null, and an id that neither list names keeps that null. Text
  // relies on it to notice a missing translation. Without the braces the unnamed places would hold
  // no value at all, and a constexpr table could not be made from them.
  Table table{};
  // An id listed twice is no error: the later entry silently replaces the earlier one. When a
  // changed text does not show up, look for a second entry further down the same list, or in the
  // list laid over it.
  for (const Entry& entry : entries) table[static_cast<std::size_t>(entry.id)] = entry.text;
  // Runs after the first loop, and that order is what gives the second list its precedence. For
  // the Simplified Chinese table, ServerAnswer is first set to "HTTP/%1 %2" and here replaced by
  // the worded text. For the log, the second list has no ServerAnswer, so the bare status line
  // stays.
  for (const Entry& entry : also) table[static_cast<std::size_t>(entry.id)] = entry.text;
  // Only pointers are copied out. The finished table no longer depends on the spans or the entry
  // lists, but it does depend on the texts they pointed to, which is why those must be constants
  // of the program.
  return table;
}

// A row's place is its language's number, because CatalogueText uses the Language value as the
// index. The order here, Simplified Chinese, Traditional Chinese, English, must therefore follow
// the values of that enum. A new language needs its row at the matching place: if kLanguageCount
// grows without one, the added row is all nulls and Text answers in Simplified Chinese throughout,
// while a row too many does not compile.
constexpr Table kTables[kLanguageCount] = {TableOf(kSimplifiedChinese, kSimplifiedReasons),
                                           TableOf(kTraditionalChinese), TableOf(kEnglish, kLoggedInEnglish)};
// What the support log keeps: the Simplified Chinese texts that were Chinese before there were other
// languages, the rest in English, whatever language the box speaks.
constexpr Table kLogged = TableOf(kSimplifiedChinese, kLoggedInEnglish);

// Makes a quoted name and a comma out of one id, so Attempts becomes "Attempts" followed by a
// comma. It is handed to the two list macros below, which apply it to their names, and is
// undefined right after, since a macro ignores namespaces and would reach into the code that
// follows.
#define UPDATER_TEXT_NAME(name) #name,
// The window texts' names come first, then the reasons', and TextName indexes the result with the
// id. The two lists must therefore run in the order in which TextId numbers them, or a text would
// be reported under another's name. More names than kTextCount do not compile; fewer would leave
// nulls at the end.
constexpr const char* kNames[kTextCount] = {UPDATER_WINDOW_TEXTS(UPDATER_TEXT_NAME)
                                                UPDATER_REASON_TEXTS(UPDATER_TEXT_NAME)};
#undef UPDATER_TEXT_NAME

}  // namespace

// The exact answer for one language, without a fallback: null means that this language has no text
// for the id, and a caller that does not go through Text has to check for it. Neither argument is
// checked against its range. The pointer is to constant data, so it must not be freed and may be
// kept.
const char* CatalogueText(Language language, TextId id) {
  // Row by language, then place by id. For English and UrlNoHost that is the third row, whose
  // entry came from kLoggedInEnglish: "no host". Both casts are needed because the tables are
  // indexed by plain numbers, and a value outside either enum would read beyond the tables.
  return kTables[static_cast<std::size_t>(language)][static_cast<std::size_t>(id)];
}

// The text to show to the user, with its marks still unfilled. The language is asked for on each
// call, so a pointer fetched earlier keeps the words of the language that held then; a window that
// is to follow a change of language has to ask again for its texts.
const char* Text(TextId id) {
  // Null here is an expected result, not a failure: it marks an id that the current language's
  // lists leave out. It must not be passed on unchecked, as code that treats it as a C string
  // would read through a null pointer.
  const char* text = CatalogueText(CurrentLanguage(), id);
  // A missing translation is shown in Simplified Chinese instead of being left blank, so that list
  // should be the complete one: an id it lacks as well still comes back as null. The fallback goes
  // text by text, so a half-translated catalogue gives a window in two languages.
  return text ? text : CatalogueText(Language::SimplifiedChinese, id);
}

// The pattern for the support log, the same whatever language the user sees, so logs from
// different machines can be searched for the same words. For ServerAnswer it gives the bare
// "HTTP/%1 %2", while Text in English gives "The server answered HTTP/%1 %2". The marks mean the
// same values in both, so one set of values can fill either pattern.
const char* LoggedText(TextId id) {
  // The log has a single table and so needs no language index. There is no fallback either: an id
  // that is in neither kSimplifiedChinese nor kLoggedInEnglish gives null, even if another
  // language has words for it. A new reason therefore needs its entry in one of those two lists
  // before it can be logged.
  return kLogged[static_cast<std::size_t>(id)];
}

// The id's own name as spelled in the list macros, such as "UrlNoHost". It does not change when a
// text is reworded or translated, which makes it the one to use where a text has to be identified
// and not read. Renaming an id changes it.
const char* TextName(TextId id) {
  // Indexed by the id's number with no range check, as in the lookups above. The result is right
  // only as long as kNames and TextId are in the same order.
  return kNames[static_cast<std::size_t>(id)];
}

}  // namespace updater
