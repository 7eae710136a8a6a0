package net.minecraft.client;

import java.nio.file.Path;

/** Stand-in for the game's client class; it only says that it ran. */
public final class Minecraft {
    private final Path gameDir;

    public Minecraft(Path gameDir) {
        this.gameDir = gameDir;
    }

    public void run() {
        System.out.println("[Game] Client running, game directory " + gameDir);
    }
}
