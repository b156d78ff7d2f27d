# shellcheck shell=bash
# Sourced by the scripts that call apt: every call waits, for at most ten minutes, while another
# apt or dpkg (an automatic update, an administrator's apt) holds its locks, instead of failing
# at once.

apt_lock_wait=600

# as_root COMMAND...: runs COMMAND as root, through sudo when this script is not root.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# apt_get ARGUMENTS...: apt-get as root, non-interactive, waiting for dpkg's locks.
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@"
}

# Whether a process holds the lock of apt's package lists. apt takes it with fcntl, so the kernel's
# table of locks tells, whatever the language of apt's messages.
apt_lists_locked() {
    local lock=/var/lib/apt/lists/lock device
    [ -e "$lock" ] || return 1
    device=$(stat -c '%Hd %Ld %i' "$lock" | { read -r major minor inode && printf '%02x:%02x:%s' "$major" "$minor" "$inode"; })
    grep -q " $device " /proc/locks
}

# apt_update: apt-get update. DPkg::Lock::Timeout covers dpkg's locks but not the lock of the
# package lists, which another update holds, so that one is waited for here: before the update,
# and again when the update failed while another held it.
apt_update() {
    local waited=0
    while true; do
        if apt_lists_locked; then
            echo "Outro apt atualiza as listas de pacotes; aguardando até que termine (no máximo ${apt_lock_wait} s)..." >&2
            while apt_lists_locked && [ "$waited" -lt "$apt_lock_wait" ]; do
                sleep 2
                waited=$((waited + 2))
            done
        fi
        apt_get update && return 0
        apt_lists_locked && [ "$waited" -lt "$apt_lock_wait" ] || return 1
    done
}
