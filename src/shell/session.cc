/*
 * Creates and destroys a session where DownloadState is a complete type, as its unique_ptr needs.
 */
#include "shell/session.h"

#include "download/download_state.h"

Session::Session(Console& c) : con(c), download(std::make_unique<DownloadState>()) {}

Session::~Session() = default;
