// Every line the tool prints on standard output.
#pragma once

namespace console {

// Progress lines.
void progress(const char *text);

// The empty line that ends each pass.
void end_of_pass();

// Failure lines: "<path>: <what>".
void cant_open(const char *path);
void cant_create(const char *path);
void cant_read(const char *path);
void cant_write(const char *path);
void cant_seek(const char *path);
void not_waveform(const char *path);
void unsupported_format(const char *path);
void too_long(const char *path);
void same_file(const char *written, const char *read);

}  // namespace console
