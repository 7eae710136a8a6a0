package net.minecraft.client.main;

import java.nio.file.Path;
import java.nio.file.Paths;

/** Stand-in for the game's entry point; see the README beside the sources. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        Path gameDir = Paths.get("").toAbsolutePath();
        for (int i = 0; i + 1 < args.length; i++) {
            if ("--gameDir".equals(args[i])) {
                gameDir = Paths.get(args[i + 1]).toAbsolutePath();
            }
        }
        System.out.println("[Game] Stand-in game starting in " + gameDir);
        // Loaded by name, as the game does, so the class-file hook sees it arrive.
        Class<?> client = Class.forName("net.minecraft.client.Minecraft");
        Object instance = client.getDeclaredConstructor(Path.class).newInstance(gameDir);
        client.getMethod("run").invoke(instance);
        System.out.println("[Game] Stand-in game exiting");
        System.out.flush();
    }
}
