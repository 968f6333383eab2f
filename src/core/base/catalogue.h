// The program's texts in each language it speaks, one identifier per text, and the failure reasons that the
// error box shows in the chosen language while the support log keeps them as they were always logged.
//
// Every catalogue holds GBK bytes: Traditional characters have GBK codes too, and English is ASCII, so the
// Win32 layer's one conversion from code page 936 shows all three right on any system code page. Adding a
// text is one line in the list below and one in each catalogue (catalogue.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/language.h"

namespace updater {

// What the window, its tray icon and its boxes say.
// clang-format off
#define UPDATER_WINDOW_TEXTS(X) \
  X(ApplicationTitle) \
  X(TitleSuffix) \
  X(VersionLine) \
  X(MissingListBefore) \
  X(MissingListAfter) \
  X(NoRestartSuffix) \
  X(ErrorIntro) \
  X(BoxCaption) \
  X(Preparing) \
  X(Downloading) \
  X(Downloaded) \
  X(Updated) \
  X(Installing) \
  X(WaitingForHostExit) \
  X(AlreadyUpToDate) \
  X(CancelCaption) \
  X(MainWindowCaption) \
  X(VersionPanel) \
  X(StatusReady) \
  X(CurrentFileBarLabel) \
  X(WholeBarLabel) \
  X(StartButton) \
  X(CancelButton) \
  X(TrayToggle) \
  X(TrayExit) \
  X(TrayTipSuffix)
// clang-format on

// Failure reasons, with %1, %2 ... for their arguments. The log keeps each as it was before there were other
// languages: the Simplified Chinese text where it was Chinese, else English (LoggedText); every catalogue,
// the Simplified Chinese one too, says each in its own language.
// clang-format off
#define UPDATER_REASON_TEXTS(X) \
  X(Attempts) \
  X(ListUnsigned) \
  X(ListBadSignature) \
  X(FileAltered) \
  X(FileWithoutHash) \
  X(ListWithoutRelease) \
  X(ListOtherProduct) \
  X(ListOlder) \
  X(ListSameSerial) \
  X(ListExpired) \
  X(ListRevokedKey) \
  X(ListOlderEpoch) \
  X(ListNeedsRootKey) \
  X(ListOtherChannel) \
  X(BadChannel) \
  X(ElevationDeclined) \
  X(ServerAnswer) \
  X(EmptyStatusLine) \
  X(InterimAnswers) \
  X(RangeStartsOver) \
  X(MalformedResponse) \
  X(HeadTooSlow) \
  X(TooSlow) \
  X(ReadTimedOutGet) \
  X(LineTooLong) \
  X(BodyAnnouncedListed) \
  X(BodyAnnouncedCap) \
  X(BodyBeyondListed) \
  X(BodyBeyondCap) \
  X(CannotServeUrl) \
  X(UrlScheme) \
  X(UrlInvalidHost) \
  X(UrlNoHost) \
  X(UrlInvalidPort) \
  X(CannotOpen) \
  X(GrewWhileRead) \
  X(ShorterThanSize) \
  X(CannotRead) \
  X(CannotWrite) \
  X(CannotDelete) \
  X(ElevatedNotStarted) \
  X(ElevatedFailed) \
  X(StagedListUnreadable) \
  X(NotStaged) \
  X(StagedThroughLink) \
  X(StagedChanged) \
  X(InTheWay) \
  X(CannotWriteJournal) \
  X(CannotStartWinsock) \
  X(CannotReceive) \
  X(CannotSend) \
  X(CannotWaitFor) \
  X(SecureSessionCut) \
  X(FileClosed) \
  X(FileEndsEarly) \
  X(UnknownError) \
  X(NoAnswer) \
  X(StatusLineArrived) \
  X(HeadersComplete) \
  X(BodyComplete) \
  X(ChunkedBodyComplete) \
  X(EntryOutside) \
  X(EntryDevice) \
  X(EntryDotOrBlank) \
  X(EntryForbiddenCharacter) \
  X(EntryOwnFile) \
  X(EntryShortAlias) \
  X(EntryOwnSuffix) \
  X(NotRestored) \
  X(RepairFailed) \
  X(ProxyUnreachable) \
  X(ProxyLogonRefused) \
  X(ProxyTunnelRefused) \
  X(ProxyAnswered) \
  X(ListNamesEntry) \
  X(CannotOpenFile) \
  X(CannotCreateBeside) \
  X(CannotReadFile) \
  X(CannotWriteFile) \
  X(CannotEmptyFile) \
  X(CannotReplaceFile) \
  X(CannotCreateFolder) \
  X(CannotCopy) \
  X(CannotInstall) \
  X(CannotFindHost) \
  X(CannotConnect) \
  X(ConnectTimedOut) \
  X(ReadTimedOut) \
  X(HandshakeTimedOut) \
  X(ConnectionClosed) \
  X(SecureSetup) \
  X(SecureConnect) \
  X(TlsUntrusted) \
  X(TlsNameMismatch) \
  X(TlsExpired) \
  X(TlsRevoked) \
  X(TlsOldProtocol) \
  X(TlsClosed) \
  X(TlsHandshakeFailed)
// clang-format on

#define UPDATER_TEXT_ID(name) name,
enum class TextId : std::uint8_t {
  UPDATER_WINDOW_TEXTS(UPDATER_TEXT_ID) UPDATER_REASON_TEXTS(UPDATER_TEXT_ID) Count
};
#undef UPDATER_TEXT_ID
inline constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::Count);
inline constexpr TextId kFirstReason = TextId::Attempts;

// The text in the chosen language.
const char* Text(TextId id);
// The text in this language, or nullptr when its catalogue lacks it.
const char* CatalogueText(Language language, TextId id);
// The identifier's name ("StartButton"), for tests and messages.
const char* TextName(TextId id);

// The pattern with %1 ... %9 replaced by the arguments (a missing one by nothing).
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments);
// A failure reason as it is logged: the log's pattern with the arguments.
std::string Reason(TextId id, std::initializer_list<std::string_view> arguments = {});
// A reason's pattern as it is logged, whatever the chosen language.
const char* LoggedText(TextId id);

// A logged failure message as the chosen language says it: each line ("\r" between; "\r\r" between
// paragraphs) that one reason's logged pattern makes is said again in the chosen language, Simplified
// Chinese too, with the same arguments, themselves said again when they are reasons; the rest stays as
// logged.
std::string InChosenLanguage(const std::string& logged);

}  // namespace updater
