#include "commands/module_commands.h"

#include <initializer_list>

#include "commands/command_transaction.h"
#include "commands/link_lock.h"

namespace {

// One transaction with the link to itself. A command waits for the link at most as long as its
// own reply limit; if the link is still taken then, nothing is sent.
CommandStatus RunHeld(const unsigned char* contents, int length, uint32_t limit, int* value) {
    if (!AcquireLink(limit))
        return SendFailed;
    CommandStatus status = RunCommand(contents, length, limit, value);
    ReleaseLink();
    return status;
}

// A command of the set with its parameters in the row's order, within the row's reply limit.
CommandStatus Run(unsigned char code, std::initializer_list<uint32_t> parameters,
                  int* value = nullptr, bool linkHeld = false) {
    const CommandRow* command = FindCommand(code);
    if (!command || static_cast<int>(parameters.size()) != FieldCount(command->parameters))
        return BadArgument;
    unsigned char contents[MAX_COMMAND_CONTENTS];
    int length = PutCommand(*command, parameters.begin(), contents);
    if (linkHeld)
        return RunCommand(contents, length, command->replyLimitMs, value);
    return RunHeld(contents, length, command->replyLimitMs, value);
}

// A page that two bytes cannot hold (a negative one, or one above 65,535, which would wrap onto
// another slot) is refused before anything is sent.
bool PageFits(int page) {
    return page >= 0 && page <= MAX_TEMPLATE_PAGE;
}

uint32_t Unsigned(int value) {
    return static_cast<uint32_t>(value);
}

// The four password bytes as one number, sent high byte first: the bytes in their order.
uint32_t PasswordValue(const unsigned char* password) {
    return Unsigned(password[0]) << 24 | Unsigned(password[1]) << 16 | Unsigned(password[2]) << 8 |
           password[3];
}

}  // namespace

CommandStatus CaptureImage() {
    return Run(CommandCode::CaptureImage, {});
}

CommandStatus ExtractFeatures(FeatureBuffer buffer) {
    return Run(CommandCode::ExtractFeatures, {Unsigned(buffer)});
}

CommandStatus MatchFeatures(int* score) {
    return Run(CommandCode::MatchFeatures, {}, score);
}

CommandStatus SearchTemplates(int* page) {
    if (!page)
        return BadArgument;
    // Buffer 1, from page 0, 256 pages.
    return Run(CommandCode::SearchTemplates, {1, 0, 256}, page);
}

CommandStatus SearchTemplatesIn(TemplatePage start, int count, int* page) {
    if (!page || start < 0 || count < 1 || count > MAX_TEMPLATE_PAGE ||
        start + count - 1 > MAX_TEMPLATE_PAGE)
        return BadArgument;
    return Run(CommandCode::SearchTemplates, {1, Unsigned(start), Unsigned(count)}, page);
}

CommandStatus MergeFeatures() {
    return Run(CommandCode::MergeFeatures, {});
}

CommandStatus StoreTemplate(TemplatePage page) {
    if (!PageFits(page))
        return BadArgument;
    return Run(CommandCode::StoreTemplate, {1, Unsigned(page)});
}

CommandStatus LoadTemplate(TemplatePage page) {
    return LoadTemplateInto(2, page);
}

CommandStatus LoadTemplateInto(FeatureBuffer buffer, TemplatePage page) {
    if (buffer < 1 || buffer > 2 || !PageFits(page))
        return BadArgument;
    return Run(CommandCode::LoadTemplate, {Unsigned(buffer), Unsigned(page)});
}

CommandStatus DeleteTemplates(TemplatePage page) {
    if (!PageFits(page))
        return BadArgument;
    // One page.
    return Run(CommandCode::DeleteTemplates, {Unsigned(page), 1});
}

CommandStatus EmptyTemplates() {
    return Run(CommandCode::EmptyTemplates, {});
}

CommandStatus SetSystemParameter(int value) {
    return Run(CommandCode::SetSystemParameter, {BAUD_PARAMETER, Unsigned(value)});
}

CommandStatus SetSecurityLevel(int level) {
    if (level < LOWEST_SECURITY_LEVEL || level > HIGHEST_SECURITY_LEVEL)
        return BadArgument;
    return Run(CommandCode::SetSystemParameter, {SECURITY_PARAMETER, Unsigned(level)});
}

CommandStatus SetPassword(const unsigned char* password) {
    if (!password)
        return BadArgument;
    return Run(CommandCode::SetPassword, {PasswordValue(password)});
}

CommandStatus VerifyPassword(const unsigned char* password) {
    if (!password)
        return BadArgument;
    return Run(CommandCode::VerifyPassword, {PasswordValue(password)});
}

CommandStatus VerifyPasswordHeld(const unsigned char* password) {
    if (!password)
        return BadArgument;
    return Run(CommandCode::VerifyPassword, {PasswordValue(password)}, nullptr, true);
}
