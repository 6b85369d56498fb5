// The desktop host's command bridge, as its page script offers it; absent on the plain page.

export interface Ipc {
  invoke(cmd: string, args: unknown): Promise<unknown>;
}

/** The host's bridge, or null when the page runs without the desktop host. */
export function hostIpc(): Ipc | null {
  const ipc = (globalThis as { __orvixIpc?: Partial<Ipc> }).__orvixIpc;
  return ipc && typeof ipc.invoke === 'function' ? (ipc as Ipc) : null;
}
