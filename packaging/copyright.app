Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Orvix Ranking
Upstream-Contact: KALMUNDO <https://kalmundo.de/>
Source: https://kalmundo.de/

Files: *
Copyright: 2026 KALMUNDO
License: proprietary
 All rights reserved.

Files: usr/bin/orvix-ranking
Copyright: 2022 The Unbounded Project Authors (https://github.com/googlefonts/unbounded)
License: OFL-1.1
 The Unbounded display face, embedded in the application page, is licensed under the
 SIL Open Font License, version 1.1: https://openfontlicense.org/
