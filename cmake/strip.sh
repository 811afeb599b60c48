#!/bin/sh
# strip as Debian's packaging strips: also the compilers' .comment section,
# which a package has no use for (lintian: binary-has-unneeded-section).
exec strip --remove-section=.comment --remove-section=.note "$@"
