# Sourced by scripts/check-fresh and scripts/check-package: fresh Debian 12
# roots made with mmdebstrap from this machine's configured Debian mirror,
# with a normal user, and the kernel's views mounted for a chroot. Run as
# root. The caller sets `log` (where mmdebstrap's output goes) and calls
# fresh_root_cleanup from its EXIT trap.

fresh_roots=()
fresh_mounts=()

# The bookworm entries of this machine's apt sources, in one-line form. Both
# the one-line files and the deb822 .sources files are read; other suites
# (and files apt itself would skip) are left out.
fresh_mirror_lines() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && $3 ~ /^bookworm/ {
            line = "deb " $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush(  n, u, s, i, j, uri, suite) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                    n = split(uris, u, " "); split(suites, s, " ")
                    for (i = 1; i <= n; i++) for (j in s) if (s[j] ~ /^bookworm/)
                        print "deb " u[i] " " s[j] " " comps
                }
                types = uris = suites = comps = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key)
                value = $0; sub(/^[^:]*:[ \t]*/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "components") comps = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$f"
    done
}

# fresh_mirrors: the entries, in the array `mirrors`; stops when there are none.
fresh_mirrors() {
    command -v mmdebstrap >/dev/null || {
        echo "$(basename "$0"): mmdebstrap is missing; install the Debian package mmdebstrap." >&2
        exit 1
    }
    mapfile -t mirrors < <(fresh_mirror_lines | sort -u)
    if [ ${#mirrors[@]} -eq 0 ]; then
        echo "$(basename "$0"): no bookworm entry in /etc/apt/sources.list or /etc/apt/sources.list.d/." >&2
        exit 1
    fi
}

# fresh_root ROOT PACKAGES: a minimal bookworm root (the required packages
# and apt, what a minimal Debian 12 install or a container image has) with
# the comma-separated PACKAGES, a user "user" who may use sudo as on a
# desktop machine, and no daemon started inside (policy-rc.d), as in any
# chroot. The kernel's views and a private pseudo-terminal instance are
# mounted on top of the device nodes mmdebstrap made.
fresh_root() {
    local root=$1 packages=$2
    fresh_roots+=("$root")
    mmdebstrap --mode=root --variant=minbase ${packages:+--include="$packages"} \
        --customize-hook='printf "#!/bin/sh\nexit 101\n" > "$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"' \
        --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash user' \
        --customize-hook='if [ -d "$1/etc/sudoers.d" ]; then echo "user ALL=(ALL) NOPASSWD: ALL" > "$1/etc/sudoers.d/user"; chmod 440 "$1/etc/sudoers.d/user"; fi' \
        bookworm "$root" "${mirrors[@]}" >>"$log" 2>&1
    mount -t proc proc "$root/proc"; fresh_mounts+=("$root/proc")
    mount -t sysfs -o ro sysfs "$root/sys"; fresh_mounts+=("$root/sys")
    mkdir -p "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"; fresh_mounts+=("$root/dev/pts")
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"; fresh_mounts+=("$root/dev/shm")
}

# fresh_processes_in ROOT: the processes running inside ROOT.
fresh_processes_in() {
    local link pid
    for link in /proc/[0-9]*/root; do
        pid=${link#/proc/}; pid=${pid%/root}
        if [ "$(readlink "$link" 2>/dev/null)" = "$1" ]; then echo "$pid"; fi
    done
}

# fresh_root_cleanup KEEP: ends what still runs inside the roots (started by
# the check: a test's database server, say), or the unmounts would fail;
# unmounts; removes the roots unless KEEP is 1.
fresh_root_cleanup() {
    local keep=$1 root pid i
    for root in "${fresh_roots[@]}"; do
        for pid in $(fresh_processes_in "$root"); do kill -KILL "$pid" 2>/dev/null || true; done
    done
    for ((i = ${#fresh_mounts[@]} - 1; i >= 0; i--)); do
        umount --lazy "${fresh_mounts[i]}" 2>/dev/null || true
    done
    for root in "${fresh_roots[@]}"; do
        if [ "$keep" -eq 1 ]; then
            echo "$(basename "$0"): the root is kept in $root" >&2
        else
            rm -rf --one-file-system "$root"
        fi
    done
}

# fresh_clone ROOT REPO SHA: the clone as the user would have it, a plain
# clone at SHA in ~user/signbox, owned by the user, with nothing beside it.
fresh_clone() {
    git clone --quiet --no-local "$2" "$1/home/user/signbox" 2>>"$log"
    git -C "$1/home/user/signbox" checkout --quiet --detach "$3"
    chroot "$1" chown -R user:user /home/user/signbox
}

# fresh_as_user ROOT COMMAND: COMMAND as the user, from a login shell: no
# display, the environment of a fresh session.
fresh_as_user() {
    chroot "$1" /usr/sbin/runuser --login user -c "$2"
}
