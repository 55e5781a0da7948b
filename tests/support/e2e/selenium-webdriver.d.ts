// The part of selenium-webdriver's API that the end-to-end tests use, typed
// for the strict check (the package ships JavaScript without types). Only what
// the harness and the tests call is declared; anything else is a type error,
// to be added here when a test needs it.

declare module "selenium-webdriver" {
  /** How to find an element. */
  export class By {
    static css(selector: string): By;
  }

  export class Capabilities {
    set(key: string, value: unknown): this;
  }

  /** The special keys, as the characters WebDriver sends for them. */
  export const Key: Readonly<
    Record<
      | "NULL"
      | "CANCEL"
      | "HELP"
      | "BACK_SPACE"
      | "TAB"
      | "CLEAR"
      | "RETURN"
      | "ENTER"
      | "SHIFT"
      | "CONTROL"
      | "ALT"
      | "PAUSE"
      | "ESCAPE"
      | "SPACE"
      | "PAGE_UP"
      | "PAGE_DOWN"
      | "END"
      | "HOME"
      | "ARROW_LEFT"
      | "LEFT"
      | "ARROW_UP"
      | "UP"
      | "ARROW_RIGHT"
      | "RIGHT"
      | "ARROW_DOWN"
      | "DOWN"
      | "INSERT"
      | "DELETE"
      | "SEMICOLON"
      | "EQUALS"
      | "F1"
      | "F2"
      | "F3"
      | "F4"
      | "F5"
      | "F6"
      | "F7"
      | "F8"
      | "F9"
      | "F10"
      | "F11"
      | "F12"
      | "COMMAND"
      | "META",
      string
    >
  >;

  export class WebElement {
    click(): Promise<void>;
    sendKeys(...keys: (string | number)[]): Promise<void>;
    isSelected(): Promise<boolean>;
  }

  /** An element still being looked up: usable at once as the element, or awaited. */
  export interface WebElementPromise extends WebElement, Promise<WebElement> {}

  /** A batch of keyboard and pointer actions, sent together by `perform`. */
  export class Actions {
    keyDown(key: string): this;
    keyUp(key: string): this;
    sendKeys(...keys: string[]): this;
    /** Moves the pointer to (x, y) in the viewport, or relative to `origin`. */
    move(options?: {
      x?: number;
      y?: number;
      duration?: number;
      origin?: WebElement | "viewport" | "pointer";
    }): this;
    press(button?: number): this;
    release(button?: number): this;
    pause(duration?: number): this;
    doubleClick(element?: WebElement): this;
    perform(): Promise<void>;
  }

  export interface Window {
    setRect(rect: { x?: number; y?: number; width?: number; height?: number }): Promise<unknown>;
  }

  export interface Options {
    window(): Window;
  }

  export class WebDriver {
    static createSession(
      executor: import("selenium-webdriver/http/index.js").Executor,
      capabilities: Capabilities,
    ): WebDriver;
    getSession(): Promise<unknown>;
    /** Runs a function (sent as its source) or a script in the page and answers its result. */
    executeScript<T>(script: string | ((...args: any[]) => unknown), ...args: unknown[]): Promise<T>;
    actions(options?: { async?: boolean; bridge?: boolean }): Actions;
    findElement(locator: By): WebElementPromise;
    getTitle(): Promise<string>;
    getCurrentUrl(): Promise<string>;
    getAllWindowHandles(): Promise<string[]>;
    manage(): Options;
    quit(): Promise<void>;
  }
}

declare module "selenium-webdriver/http/index.js" {
  /** Talks HTTP to a WebDriver server at `url`. */
  export class HttpClient {
    constructor(url: string);
  }

  /** Sends WebDriver commands through a client. */
  export class Executor {
    constructor(client: HttpClient);
  }
}
