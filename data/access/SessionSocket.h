#pragma once
// The TCP socket under a database server session: keepalives so that a
// network that silently stops answering (a pulled cable, a dropped VPN, a
// firewall forgetting an idle session) ends a waiting statement with an error
// within about a minute instead of the kernel's two hours, and the shutdown
// that makes a statement waiting on such a socket fail at once when the user
// gives up on it; and the look at an idle session that tells whether the
// server has closed it meanwhile.
//
// Keepalive probes are answered by a live server's kernel, so a long
// statement on a live network is never cut by them.
//
// Any thread: the functions act on the descriptor only. The caller makes sure
// the descriptor still belongs to the session (TConnection keeps it under its
// cancel mutex until the driver closes it).

#include <optional>

struct TKeepalive {
    int IdleSeconds = 30;     // idle time before the first probe
    int IntervalSeconds = 10; // between probes
    int Count = 3;            // probes unanswered before the connection is dead
    // Data sent and not acknowledged for this long ends the connection.
    int UserTimeoutMs = 60000;
};

// The settings every server session gets.
inline constexpr TKeepalive DefaultKeepalive{};

// Turns keepalives on for `fd` as `settings` say; false when `fd` is not a
// TCP socket (a Unix socket: nothing to do).
bool SetKeepalive(int fd, const TKeepalive& settings = DefaultKeepalive);

// What `fd` has now; nothing when it is not a TCP socket.
struct TSocketKeepalive {
    bool Enabled = false;
    TKeepalive Settings;
};
std::optional<TSocketKeepalive> ReadKeepalive(int fd);

// Ends both directions of `fd` without closing it: a call waiting on it
// returns at once with end of file, and its owner closes it as usual.
void ShutDownSocket(int fd);

// For a session that is idle (no result being read): true when the server's
// end has closed the socket or reset it (a server that ended, was killed or
// restarted), without waiting and without taking anything from it. Data
// waiting to be read counts as alive.
bool PeerClosed(int fd);
