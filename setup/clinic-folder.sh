# Makes a Noravel program folder usable by the accounts of the clinic's
# group, and lays the initial database where the folder has none. Run with
# sh, as root, by ./setup.sh after it has copied the programs, and by the
# Debian package's postinst after dpkg has unpacked them:
#
#   sh clinic-folder.sh [--adopt] FOLDER INITIAL-DATABASE [GROUP]
#
# With GROUP, which is made as a system group when missing:
#  - the folder belongs to the group, which may write in it, and what is
#    made in it (the database's journal, backups, the programs' guards)
#    belongs to the group too (setgid);
#  - Back, when missing, is made for the group alone (2770);
#  - the initial database, when the folder has none, is the group's alone
#    (0660);
#  - the guard files of the programs (.Noravel.lock, .Noravelupdate.lock),
#    which an earlier release may have made readable by their owner alone,
#    become readable by every account: taking the guard needs no more, and
#    an account that cannot read it would work beside another one.
# With --adopt, what the folder already holds is given to the group as
# well: Back, the database, and a journal a crash left beside it (the next
# account must roll it back), readable and writable by the group and by no
# other account. Without --adopt they keep the owner and mode they have,
# which may be an administrator's choice.
# Without GROUP (an account that cannot make one) the same is done for the
# folder's owner alone: the initial database 0600, Back 0700, and other
# accounts lose the access an earlier release gave them.
#
# The clinic's data is never replaced: anything under the database's name,
# even a link to a disk that is not mounted now, is the clinic's. A link is
# left as it is, and what it points to too.
set -eu

adopt=no
if [ "${1:-}" = --adopt ]; then
    adopt=yes
    shift
fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: clinic-folder.sh [--adopt] FOLDER INITIAL-DATABASE [GROUP]" >&2
    exit 2
fi
folder=$1
initial=$2
group=${3:-}
db=$folder/DGBH.skn

say() {
    echo "Noravel: $*" >&2
}

# Anything by this name, a dangling link included.
present() {
    [ -e "$1" ] || [ -L "$1" ]
}

# Gives an existing file or folder (never a link: its target may lie
# anywhere) to the group, for it to read and write, and nothing to other
# accounts; without a group, only takes other accounts' access away.
give() { # PATH [EXTRA-GROUP-MODE]
    [ -L "$1" ] && return 0
    if [ -n "$group" ]; then
        chgrp "$group" "$1"
        chmod "g+rw${2:-},o-rwx" "$1"
    else
        chmod o-rwx "$1"
    fi
}

[ -d "$folder" ] && [ ! -L "$folder" ] || { say "$folder is not a folder"; exit 1; }

if [ -n "$group" ]; then
    if ! getent group "$group" >/dev/null; then
        if command -v addgroup >/dev/null; then
            addgroup --system --quiet "$group"
        else
            groupadd --system "$group"
        fi
    fi
    chgrp "$group" "$folder"
    chmod g+rwxs "$folder"
    data_mode=0660 back_mode=2770
else
    data_mode=0600 back_mode=0700
fi

if ! present "$folder/Back"; then
    mkdir "$folder/Back"
    [ -z "$group" ] || chgrp "$group" "$folder/Back"
    chmod "$back_mode" "$folder/Back"
elif [ $adopt = yes ] && [ -d "$folder/Back" ]; then
    # The backups in it keep their modes; only the group may now reach them.
    give "$folder/Back" xs
fi

if ! present "$db"; then
    # Made beside its place and linked in: the name is taken only while it
    # is still free, so whatever appeared there meanwhile stays. Where the
    # file system has no hard links, a rename that never replaces.
    staged=$folder/.DGBH.skn.initial
    rm -f "$staged"
    cp "$initial" "$staged"
    [ -z "$group" ] || chgrp "$group" "$staged"
    chmod "$data_mode" "$staged"
    ln "$staged" "$db" 2>/dev/null || present "$db" || mv -n "$staged" "$db" || true
    rm -f "$staged"
    present "$db" || { say "the initial database cannot be put into $folder"; exit 1; }
elif [ $adopt = yes ] && [ -f "$db" ]; then
    give "$db"
    if [ -f "$db-journal" ]; then
        give "$db-journal"
    fi
fi
if [ -L "$db" ]; then
    say "$db is a link; the accounts that use Noravel need read and write access to what it points to${group:+ (the group $group)}."
fi

if [ -n "$group" ]; then
    for guard in .Noravel.lock .Noravelupdate.lock; do
        if [ -f "$folder/$guard" ] && [ ! -L "$folder/$guard" ]; then
            chgrp "$group" "$folder/$guard"
            chmod 0644 "$folder/$guard"
        fi
    done
fi
exit 0
