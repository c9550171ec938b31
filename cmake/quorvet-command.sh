#!/bin/sh
# quorvet: starts the installed program from its own folder, which holds its
# quorvet/ data folder (the program reads its data from its working folder).
here="$(dirname "$(readlink -f "$0")")"
cd "$here/@qv_bin_to_program@" || exit 1
exec ./quorvet.gpe "$@"
