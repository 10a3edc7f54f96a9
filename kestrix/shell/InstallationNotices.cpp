/*
 * Builds the start notices about the installation file from message table texts, with the file,
 * group, user and entry names put in, and looks up the link and account details they need.
 */
#include "kestrix/shell/InstallationNotices.h"

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace kestrix::shell {

std::string NotReadableText(const MessageTable& texts, const InstallationResult& result,
                            const std::string& user) {
    std::string text = texts.Format(kNotReadableMsg, result.file.c_str());
    // Without a known group there is nobody to name, so the text ends with the general request.
    if (result.group.empty())
        return text + "\n" + std::string(texts.Get(kAskToReadMsg));
    return text + "\n" + texts.Format(kReadByGroupMsg, result.group.c_str()) + "\n\n" +
           texts.Format(kAdmitUserMsg, user.c_str(), result.group.c_str()) + "\n" +
           std::string(texts.Get(kLogInAgainMsg));
}

std::vector<std::string> SharedExampleEntries(const std::string& workDir, const InstallationValues& values) {
    std::error_code error;
    // A missing file or a failed query also counts as no link, so the list is empty then.
    if (!std::filesystem::is_symlink(InstallationConfig::PathIn(workDir), error))
        return {};
    return InstallationConfig::ExampleEntries(values);
}

std::string ExampleValuesText(const MessageTable& texts, const std::string& workDir,
                              const std::vector<std::string>& entries) {
    const std::string link = InstallationConfig::PathIn(workDir);
    std::error_code error;
    // Follows the link to the real file; when that fails, as with a dangling link, the box names
    // the link itself.
    std::string file = std::filesystem::canonical(link, error).string();
    if (error)
        file = link;
    std::string named;
    for (const std::string& entry : entries)
        named += (named.empty() ? "" : ", ") + entry;
    std::string text;
    for (int n = kExampleValuesMsg; n <= kExampleValuesLastMsg; ++n) {
        if (!text.empty())
            text += ' ';
        // 1065 and 1069 take the file, 1066 the joined entries, and 1067 and 1068 go in as they
        // stand.
        text += n == kExampleValuesMsg || n == kExampleValuesLastMsg ? texts.Format(n, file.c_str())
                : n == kExampleValuesMsg + 1                         ? texts.Format(n, named.c_str())
                                                                     : std::string(texts.Get(n));
    }
    return text;
}

std::string CurrentUserName() {
    // A user id without an account entry gives USER.
    if (const struct passwd* user = ::getpwuid(::geteuid()))
        return user->pw_name;
    return "USER";
}

} // namespace kestrix::shell
