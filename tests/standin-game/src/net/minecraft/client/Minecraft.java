package net.minecraft.client;

import java.nio.file.Path;

/**
 * Stand-in for the game's client class: it says that it ran, and prints four
 * things a mod may change (a return value, an argument, a method that can be
 * cancelled, and a call inside a method).
 */
public final class Minecraft {
    private final Path gameDir;

    public Minecraft(Path gameDir) {
        this.gameDir = gameDir;
    }

    public void run() {
        System.out.println("[Game] Client running, game directory " + gameDir);
        System.out.println("[Game] Window title: " + windowTitle());
        System.out.println("[Game] View distance: " + viewDistance(8));
        System.out.println("[Game] Splash screen shown: " + showSplashScreen());
        System.out.println("[Game] Player name: " + playerName());
    }

    public String windowTitle() {
        return "Minecraft";
    }

    public String viewDistance(int chunks) {
        return chunks + " chunks";
    }

    public boolean showSplashScreen() {
        System.out.println("[Game] Showing the splash screen");
        return true;
    }

    public String playerName() {
        return System.getProperty("minecraft.player", "Player");
    }
}
