// Every name and suffix the updater owns in the program folder and the staging folder: a list entry may
// name none of the names nor end in a suffix the updater puts beside an entry's file, and each file that
// writes or reads one takes it from here.
#pragma once

namespace updater {

inline constexpr char kStagingFolderName[] = "Update";
// The control file in the staging folder and the update list in the program folder share this name.
inline constexpr char kUpdateFileName[] = "update.txt";
// The list's detached signature: the list's name or address with this appended.
inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr char kJournalFileName[] = "install.journal";
inline constexpr char kReleaseStateFileName[] = "release.state";
inline constexpr char kLogFileName[] = "update.log";
// Where a list fetched by an updater that installs through its step with administrator rights waits for
// that step, in the staging folder, with its signature beside it.
inline constexpr char kFetchedListFileName[] = "fetched-list.txt";
// In the program folder, made by the install step with administrator rights where only administrators can
// write: its journal, its release state, its log, the staged files it checked and its result.
inline constexpr char kAdminFolderName[] = "UpdateAdmin";
inline constexpr char kInstallResultFileName[] = "install.result";
// The support log's one older generation: the log's name with this appended.
inline constexpr char kOlderLogSuffix[] = ".1";

// During an install: the installed copy kept until the run is committed, and a new copy not yet in place.
inline constexpr char kKeptSuffix[] = ".old~";
inline constexpr char kIncomingSuffix[] = ".new~";
// Beside a staged file: a variant of it being fetched (this, then the variant's kind).
inline constexpr char kVariantMark[] = "~";
inline constexpr const char* kVariantKinds[] = {"patch", "compressed"};
// Beside a download's target: the body kept between runs, and the validator that says which body it is.
inline constexpr char kPartialSuffix[] = "~.partial";
inline constexpr char kPartialValidatorSuffix[] = "~.partial-validator";

}  // namespace updater
