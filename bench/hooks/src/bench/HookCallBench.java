package bench;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A hot instance method int f(int, Object) called in a loop, once per kind of
 * empty hook the bench mod puts on its own copy of it, and a floor: the same
 * method with a hand-written call to a do-nothing native that takes the same
 * arguments (bound with RegisterNatives by the bench mod). Prints one line per
 * case: "<case> <ns per call, wall> <ns per call, thread CPU>", medians of
 * interleaved rounds, then the same hooked method on 4 threads at once.
 */
public final class HookCallBench {
    static final int CALLS = 10_000_000;
    static final int ROUNDS = 5;
    static volatile long sink;

    interface Hot {
        int f(int x, Object o);
    }

    static int g(int x) {
        return x ^ 5;
    }

    static final class Unhooked implements Hot {
        public int f(int x, Object o) {
            return x + g(x) + (o == null ? 0 : 1);
        }
    }

    static final class EntryHooked implements Hot {
        public int f(int x, Object o) {
            return x + g(x) + (o == null ? 0 : 1);
        }
    }

    static final class ExitHooked implements Hot {
        public int f(int x, Object o) {
            return x + g(x) + (o == null ? 0 : 1);
        }
    }

    static final class CallRedirected implements Hot {
        public int f(int x, Object o) {
            return x + g(x) + (o == null ? 0 : 1);
        }
    }

    static final class Floor implements Hot {
        static native void nop(int x, Object o);

        public int f(int x, Object o) {
            nop(x, o);
            return x + g(x) + (o == null ? 0 : 1);
        }
    }

    static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

    // ns per call: wall and this thread's CPU time.
    static double[] run(Hot hot, int calls) {
        Object o = "arg";
        long sum = 0;
        long cpu0 = THREADS.getCurrentThreadCpuTime();
        long t0 = System.nanoTime();
        for (int i = 0; i < calls; i++) {
            sum += hot.f(i, o);
        }
        long t1 = System.nanoTime();
        long cpu1 = THREADS.getCurrentThreadCpuTime();
        sink += sum;
        return new double[] {(t1 - t0) / (double) calls, (cpu1 - cpu0) / (double) calls};
    }

    static double median(List<Double> values) {
        double[] v = values.stream().mapToDouble(Double::doubleValue).toArray();
        Arrays.sort(v);
        return v[v.length / 2];
    }

    public static void main(String[] args) throws Exception {
        String[] names = {"unhooked", "entry", "exit", "redirect", "floor"};
        // Each case on its own class, so the JIT compiles each call site for one
        // receiver type.
        Hot[] hots = {new Unhooked(), new EntryHooked(), new ExitHooked(), new CallRedirected(), new Floor()};
        for (Hot hot : hots) {
            run(hot, CALLS / 5);  // warm-up: compiled before measuring
        }
        List<List<Double>> wall = new ArrayList<>();
        List<List<Double>> cpu = new ArrayList<>();
        for (int i = 0; i < hots.length; i++) {
            wall.add(new ArrayList<>());
            cpu.add(new ArrayList<>());
        }
        for (int round = 0; round < ROUNDS; round++) {
            for (int i = 0; i < hots.length; i++) {
                double[] r = run(hots[i], CALLS);
                wall.get(i).add(r[0]);
                cpu.get(i).add(r[1]);
            }
        }
        for (int i = 0; i < hots.length; i++) {
            System.out.printf("hookcall %s %.2f %.2f%n", names[i], median(wall.get(i)), median(cpu.get(i)));
        }

        // Four threads on the entry-hooked method at once: CPU time per call
        // of each, against one thread's.
        List<Double> perThread = new ArrayList<>();
        for (int round = 0; round < ROUNDS; round++) {
            double[] cpuPerCall = new double[4];
            Thread[] threads = new Thread[4];
            for (int t = 0; t < 4; t++) {
                final int index = t;
                threads[t] = new Thread(() -> {
                    run(hots[1], CALLS / 5);
                    cpuPerCall[index] = run(hots[1], CALLS)[1];
                });
            }
            for (Thread t : threads) {
                t.start();
            }
            for (Thread t : threads) {
                t.join();
            }
            perThread.add(Arrays.stream(cpuPerCall).average().orElse(0));
        }
        System.out.printf("hookcall entry-4-threads 0 %.2f%n", median(perThread));
    }
}
