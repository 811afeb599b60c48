// State of the download: ports and the reply buffer.
#pragma once

struct DownloadState {};
