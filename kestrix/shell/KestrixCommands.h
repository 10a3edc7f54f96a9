#pragma once
// Command ids of Kestrix's own menu entries and toolbar buttons; the framework's standard ones are
// in platform/ui/StdCommands.h.
namespace kestrix::shell::cmd {

constexpr int kMainWindow = 57601;
constexpr int kAuditWindow = 32775;
constexpr int kMemoryWindow = 32777;
constexpr int kNewLiteConfig = 32779;
constexpr int kOpenLiteConfig = 32783;
constexpr int kLoadLiteConfig = 32784;
constexpr int kConvertTemplates = 32788;
constexpr int kAutoAuditRead = 32791;
constexpr int kReadAuditKeyInfo = 32794;
constexpr int kPreferences = 32771;
constexpr int kSecurity = 32774;
constexpr int kProgrammerInfo = 32785;
constexpr int kMifareKey = 32802;
constexpr int kStatusPane = 59142;

} // namespace kestrix::shell::cmd
