// The printer on this host is the Windows print spooler: the printer named
// by the PRINTER environment variable, else the default printer. The
// listing goes to it as one document of the text data type, which any
// installed printer's driver can print; the job's title is the document's
// name. The text data type leaves the pitch and the margins to the
// printer's driver: the job's are not passed. The spooler's library is
// loaded only to print: loading it asks the spooler for its printers, which
// can take long, and a conversion has no need of it.
#include "host_windows_internal.h"

#include <windows.h>
#include <winspool.h>

namespace thermconv::windows {

namespace {

struct SpoolerCalls {
    decltype(&GetDefaultPrinterW) get_default_printer;
    decltype(&OpenPrinterW) open_printer;
    decltype(&StartDocPrinterW) start_doc;
    decltype(&StartPagePrinter) start_page;
    decltype(&WritePrinter) write;
    decltype(&EndPagePrinter) end_page;
    decltype(&EndDocPrinter) end_doc;
    decltype(&AbortPrinter) abort;
    decltype(&ClosePrinter) close;
};

SpoolerCalls calls;

// The cast through void (*)() is the one that says a looked-up address is
// taken for the type it is known to have.
template <typename Call>
bool find_call(HMODULE library, const char* name, Call& call) {
    FARPROC found = GetProcAddress(library, name);
    call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
    return found != nullptr;
}

bool load_spooler_calls() {
    static HMODULE library = nullptr;
    if (library != nullptr) {
        return true;
    }
    HMODULE loaded = LoadLibraryW(L"winspool.drv");
    if (loaded == nullptr) {
        return false;
    }
    bool found =
        find_call(loaded, "GetDefaultPrinterW", calls.get_default_printer) &&
        find_call(loaded, "OpenPrinterW", calls.open_printer) &&
        find_call(loaded, "StartDocPrinterW", calls.start_doc) &&
        find_call(loaded, "StartPagePrinter", calls.start_page) && find_call(loaded, "WritePrinter", calls.write) &&
        find_call(loaded, "EndPagePrinter", calls.end_page) && find_call(loaded, "EndDocPrinter", calls.end_doc) &&
        find_call(loaded, "AbortPrinter", calls.abort) && find_call(loaded, "ClosePrinter", calls.close);
    if (!found) {
        FreeLibrary(loaded);
        return false;
    }
    library = loaded;
    return true;
}

struct Spooler {
    HANDLE printer = nullptr;
    bool write_failed = false;
    DWORD buffered = 0;
    char buffer[4096];
};

Spooler spooler;

wchar_t printer_name[256];

bool choose_printer() {
    DWORD length = GetEnvironmentVariableW(L"PRINTER", printer_name, sizeof printer_name / sizeof *printer_name);
    if (length > 0 && length < sizeof printer_name / sizeof *printer_name) {
        return true;
    }
    DWORD size = sizeof printer_name / sizeof *printer_name;
    return calls.get_default_printer(printer_name, &size);
}

// WritePrinter may take part of the bytes; the rest are offered again.
bool flush_spooler() {
    const char* next = spooler.buffer;
    DWORD left = spooler.buffered;
    spooler.buffered = 0;
    while (left > 0 && !spooler.write_failed) {
        DWORD put = 0;
        spooler.write_failed = !calls.write(spooler.printer, const_cast<char*>(next), left, &put) || put == 0;
        next += put;
        left -= put;
    }
    return !spooler.write_failed;
}

bool put_byte(char byte) {
    if (spooler.buffered == sizeof spooler.buffer && !flush_spooler()) {
        return false;
    }
    spooler.buffer[spooler.buffered++] = byte;
    return true;
}

bool is_open(PrinterHandle printer) {
    return spooler.printer != nullptr && printer == PrinterHandle{reinterpret_cast<std::intptr_t>(spooler.printer)};
}

bool start_document(const PrintJob& job, HANDLE printer) {
    wchar_t document[128];
    if (job.title == nullptr || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, job.title, -1, document,
                                                    sizeof document / sizeof *document) <= 0) {
        return false;
    }
    wchar_t datatype[] = L"TEXT";
    DOC_INFO_1W info{document, nullptr, datatype};
    if (calls.start_doc(printer, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
        return false;
    }
    if (!calls.start_page(printer)) {
        calls.end_doc(printer);
        return false;
    }
    return true;
}

}  // namespace

bool windows_open_printer(const PrintJob& job, PrinterHandle& printer) {
    if (spooler.printer != nullptr || !load_spooler_calls() || !choose_printer()) {
        return false;
    }
    HANDLE opened = nullptr;
    if (!calls.open_printer(printer_name, &opened, nullptr)) {
        return false;
    }
    if (!start_document(job, opened)) {
        calls.close(opened);
        return false;
    }
    spooler.printer = opened;
    spooler.write_failed = false;
    spooler.buffered = 0;
    printer = PrinterHandle{reinterpret_cast<std::intptr_t>(opened)};
    return true;
}

bool windows_write_printer(PrinterHandle printer, const char* text, std::size_t length) {
    if (!is_open(printer) || spooler.write_failed) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if ((text[i] == '\n' && !put_byte('\r')) || !put_byte(text[i])) {
            return false;
        }
    }
    return true;
}

// A listing that did not all reach the spooler is withdrawn, not printed in part.
bool windows_close_printer(PrinterHandle printer) {
    if (!is_open(printer)) {
        return false;
    }
    bool stored = !spooler.write_failed && flush_spooler();
    bool ended = false;
    if (stored) {
        bool page_ended = calls.end_page(spooler.printer);
        ended = calls.end_doc(spooler.printer) && page_ended;
    } else {
        calls.abort(spooler.printer);
    }
    bool closed = calls.close(spooler.printer);
    spooler.printer = nullptr;
    return stored && ended && closed;
}

}  // namespace thermconv::windows
