// The baseline: libmodbus's own TCP server loop (select over the clients, modbus_receive,
// modbus_reply) on a static map of the same size as sarnel-modbus's, counts in registers 0-5.
//   modbus_static_server ADDRESS PORT
#include <cstdio>
#include <cstdlib>

#include <modbus.h>
#include <sys/select.h>
#include <unistd.h>

// Serves every connection from one thread and one libmodbus context. select reports the ready
// sockets; the listening one yields a new client, the others a request that is answered from the
// map, which is filled once before the loop. The loop runs until select fails or the process is
// killed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: modbus_static_server ADDRESS PORT\n");
        return 2;
    }
    modbus_t* ctx = modbus_new_tcp(argv[1], std::atoi(argv[2]));
    modbus_mapping_t* map = modbus_mapping_new(8, 27, 19, 50);
    if (!ctx || !map)
        return 1;
    for (int i = 0; i < 6; ++i)
        map->tab_input_registers[i] = static_cast<uint16_t>(0x1000 + i);
    const int server = modbus_tcp_listen(ctx, 64);
    if (server < 0) {
        std::perror("modbus_tcp_listen");
        return 1;
    }
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int highest = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        // select overwrites the set it is given, so it gets a copy and all keeps the full list.
        fd_set ready = all;
        if (select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0)
            return 1;
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == server) {
                int listening = server;
                const int client = modbus_tcp_accept(ctx, &listening);
                if (client >= 0) {
                    // The new socket is not in ready, so its first request waits for the next
                    // select.
                    FD_SET(client, &all);
                    if (client > highest)
                        highest = client;
                }
                continue;
            }
            // The context holds one socket at a time, so it must point at this client before the
            // receive and the reply.
            modbus_set_socket(ctx, fd);
            const int n = modbus_receive(ctx, query);
            if (n > 0) {
                modbus_reply(ctx, query, n, map);
            } else if (n < 0) {
                // A negative result covers a closed connection as well as an error. The descriptor
                // leaves the set too, or the next select would fail on it; highest may stay too
                // large, which costs just a few extra checks.
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}
