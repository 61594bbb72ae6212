declare const __QEB_VERSION__: string;

export const APP_NAME = "QEB-II";
export const APP_VERSION: string = typeof __QEB_VERSION__ === "string" ? __QEB_VERSION__ : "2.2.0";
