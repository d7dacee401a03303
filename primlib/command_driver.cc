#include "command_driver.h"

#include <cstring>

#include "add_command.h"
#include "delete_command.h"
#include "list_command.h"

namespace primlib {

ManagerState manager;

namespace {

const char* const banner = "\nMorvel Norlane Primitive Library Manager.\n";
const char* const usage = "\nUse: T or Dp1[,p2] or A[p1[,p2]]";

bool is_separator(char c) { return c == '\\' || c == '/'; }

void copy_piece(Field& field, const char* begin, std::size_t length) {
    std::memcpy(field, begin, length);
    field[length] = '\0';
}

// Library name from argument 1 or the console, normalised into the run state.
void obtain_library_name() {
    Field text;
    if (manager.argument_count > 1) {
        take_argument(1, text);
    } else {
        read_console_line("\nLibrary name [.PRI]: ", text);
    }
    normalize_library_name(text, manager.library, manager.library_path);
}

enum class Command { list, remove, add, unknown };

Command command_of(const char* text) {
    switch (text[0]) {
        case '\0':
        case 'T': return Command::list;
        case 'D': return Command::remove;
        case 'A': return Command::add;
        default: return Command::unknown;
    }
}

Command obtain_command() {
    if (manager.argument_count > 2) {
        take_argument(2, manager.command_text);
        Command command = command_of(manager.command_text);
        if (command == Command::unknown) fatal_error(2, "Bad parameter ", manager.command_text);
        return command;
    }
    for (;;) {
        read_console_line("\nCommand: ", manager.command_text);
        uppercase(manager.command_text);
        Command command = command_of(manager.command_text);
        if (command != Command::unknown) return command;
        std::fputs(usage, stdout);
    }
}

}  // namespace

void uppercase(char* text) {
    for (; *text; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

void read_console_line(const char* prompt, Field& answer) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    if (host.read_line(answer, max_answer_length + 1) == ConsoleLine::end_of_input) {
        fatal_error(1, "End of input: no answer given");
    }
}

void take_argument(int number, Field& text) {
    const char* argument = manager.arguments[number];
    if (std::strlen(argument) > max_argument_length) fatal_error(2, "Bad parameter ", argument);
    std::strcpy(text, argument);
    uppercase(text);
}

void split_name(const char* text, NameParts& parts) {
    std::size_t drive_length = text[0] && text[1] == ':' ? 2 : 0;
    copy_piece(parts.drive, text, drive_length);
    const char* rest = text + drive_length;
    const char* file_name = rest;
    for (const char* p = rest; *p; ++p) {
        if (is_separator(*p)) file_name = p + 1;
    }
    copy_piece(parts.directory, rest, static_cast<std::size_t>(file_name - rest));
    const char* dot = std::strrchr(file_name, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - file_name) : std::strlen(file_name);
    std::strcpy(parts.extension, dot ? dot : "");
    copy_piece(parts.name_part, file_name,
              name_length < max_name_part_length ? name_length : max_name_part_length);
}

void make_path(const NameParts& parts, const char* name_part, const char* extension,
               const char* text, Field& path) {
    std::size_t directory_length = std::strlen(parts.directory);
    bool add_separator = directory_length > 0 && !is_separator(parts.directory[directory_length - 1]);
    int length = std::snprintf(path, sizeof path, "%s%s%s%s%s", parts.drive, parts.directory,
                               add_separator ? "\\" : "", name_part, extension);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
        fatal_error(2, "Bad parameter ", text);
    }
}

void normalize_library_name(char* text, NameParts& parts, Field& path) {
    uppercase(text);
    split_name(text, parts);
    make_path(parts, parts.name_part, ".PRI", text, path);
}

int run_manager(int argument_count, char** arguments) {
    manager.argument_count = argument_count;
    manager.arguments = arguments;
    manager.list_stream = stdout;
    std::fputs(banner, stdout);
    obtain_library_name();
    switch (obtain_command()) {
        case Command::list: return list_command();
        case Command::remove: delete_command(); break;
        case Command::add: add_command(); break;
        case Command::unknown: break;
    }
    return 0;
}

}  // namespace primlib
