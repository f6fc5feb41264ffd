// Standard output and standard error of the batch converter: what the program writes there
// goes straight to the file descriptor, and a write that fails is remembered, so that the run
// can report it and end with a failure instead of losing its trace or its diagnostics
// without a word.
#pragma once

#include <ostream>
#include <streambuf>

namespace gpxnotes {

// A stream buffer over a file descriptor that keeps the first write error. After one, what
// follows is dropped.
class uscita_controllata : public std::streambuf {
public:
    explicit uscita_controllata(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    ~uscita_controllata() override { svuota(); }
    uscita_controllata(const uscita_controllata&) = delete;
    uscita_controllata& operator=(const uscita_controllata&) = delete;

    // The reason (errno) of the first write that failed; 0 while none has.
    int errore() const { return errore_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Writes what the buffer holds; false once a write has failed.
    bool svuota();

    int fd_;
    int errore_ = 0;
    char buffer_[8192];
};

// For as long as it lives, `flusso` writes through `buffer`; then it gets its own back, with
// what it had been given flushed.
class flusso_deviato {
public:
    flusso_deviato(std::ostream& flusso, std::streambuf& buffer) : flusso_(flusso), proprio_(flusso.rdbuf(&buffer)) {}
    ~flusso_deviato() {
        flusso_.flush();
        flusso_.rdbuf(proprio_);
    }
    flusso_deviato(const flusso_deviato&) = delete;
    flusso_deviato& operator=(const flusso_deviato&) = delete;

private:
    std::ostream& flusso_;
    std::streambuf* proprio_;
};

}  // namespace gpxnotes
